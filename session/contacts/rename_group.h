// The rename and group windows' changes without widgets: each applies the local change to the
// contact list or GroupList at once and gives the frames to send (mcContactAlias,
// mcContactGroup). Names are checked by the caller with CheckContactName.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "session/contacts/contact_record.h"
#include "session/wire/account_frames.h"

// Renaming a contact (kind ckNative or ckJabber) identified by identifier (login or Jabber id,
// 8-bit text). The alias sent is empty when newName equals the identifier or is empty; the
// first native contact with the login gets newName as its alias, the first Jabber contact with
// the id gets it as its own name. Returns the frame.
TAccountFrame RenameContact(std::vector<Tklient>& list, int count, uint8_t own, uint8_t kind,
                            const std::string& identifier, const QString& newName);

// Renaming a group: nullopt-like empty result and exists = true when a group already has the
// new name (case ignored). Otherwise the group named oldName (exact) gets the new name and key,
// and every native or Jabber member gets an mcContactGroup frame with it.
std::vector<TAccountFrame> RenameGroup(std::vector<TGroupItem>& groups,
                                       const std::vector<Tklient>& list, int count, uint8_t own,
                                       const std::string& oldName, const QString& newName,
                                       bool& exists);

// Assigning a contact to a group by name: a new group (open) is appended when none has the
// name (case ignored); the first contact of the kind with the identifier gets its index.
// An empty name takes the contact out of its group. Returns the frame.
TAccountFrame AssignGroup(std::vector<TGroupItem>& groups, std::vector<Tklient>& list, int count,
                          uint8_t own, uint8_t kind, const std::string& identifier,
                          const QString& groupName);

// The group window's order applied: the groups move to the positions their names (exact) have
// in order, the contacts' GroupIndex following them, and each Order becomes its index. Groups
// that order does not name keep their sequence after the named ones.
void ApplyGroupOrder(std::vector<TGroupItem>& groups, std::vector<Tklient>& list, int count,
                     const QStringList& order);

// The identifier of a contact: its login, or its Jabber id for a Jabber contact.
const std::string& IdentifierOf(const Tklient& c);
