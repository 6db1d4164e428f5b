/*
 * Applies renames, group assignments and a new group order to the caller's lists and builds the
 * frames that report the first two. Contacts are found by kind and exact identifier, and they
 * refer to a group by its position in the group vector. Any change that moves groups must
 * therefore rewrite GroupIndex, as ApplyGroupOrder does, while a rename can leave it alone.
 */
#include "session/contacts/rename_group.h"

#include <algorithm>

#include "app/utils/wire_text.h"

namespace {

uint8_t WireKind(uint8_t kind) {
    // Every kind other than Jabber is sent as native.
    return kind == ckJabber ? ckJabber : ckNative;
}

int FindContact(const std::vector<Tklient>& list, int count, uint8_t kind,
                const std::string& identifier) {
    const int n = std::min(count, int(list.size()) - 1);
    for (int i = 1; i <= n; ++i) {
        const Tklient& c = list[size_t(i)];
        if (c.Kind == kind && IdentifierOf(c) == identifier)
            return i;
    }
    // Entry 0 is not searched, so 0 can mean that nothing was found.
    return 0;
}

}  // namespace

const std::string& IdentifierOf(const Tklient& c) {
    return c.Kind == ckJabber ? c.Jid : c.Login;
}

TAccountFrame RenameContact(std::vector<Tklient>& list, int count, uint8_t own, uint8_t kind,
                            const std::string& identifier, const QString& newName) {
    const QString id = FromCp1250(identifier);
    const QString alias = newName == id ? QString() : newName;
    const int i = FindContact(list, count, kind, identifier);
    if (i > 0) {
        Tklient& c = list[size_t(i)];
        // A Jabber contact is identified by Jid, so its Login can hold the shown name without
        // changing what IdentifierOf returns.
        if (kind == ckJabber)
            c.Login = ToCp1250(newName);
        else
            c.Alias = newName;
    }
    // The frame is built even when no list entry matched.
    return BuildContactAlias(own, WireKind(kind), id, alias);
}

std::vector<TAccountFrame> RenameGroup(std::vector<TGroupItem>& groups,
                                       const std::vector<Tklient>& list, int count, uint8_t own,
                                       const std::string& oldName, const QString& newName,
                                       bool& exists) {
    exists = false;
    // All groups are checked before anything is changed, so a refused rename leaves the vector
    // untouched.
    for (const TGroupItem& g : groups) {
        if (FromCp1250(g.Name).compare(newName, Qt::CaseInsensitive) == 0) {
            exists = true;
            return {};
        }
    }
    std::vector<TAccountFrame> frames;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        if (groups[gi].Name != oldName)
            continue;
        groups[gi].Name = ToCp1250(newName);
        // The key is derived from the stored 8-bit name, so it has to be computed after the name
        // is set.
        groups[gi].Key = GroupKeyOf(groups[gi].Name);
        const int n = std::min(count, int(list.size()) - 1);
        for (int i = 1; i <= n; ++i) {
            const Tklient& c = list[size_t(i)];
            if (c.GroupIndex == int(gi) && (c.Kind == ckNative || c.Kind == ckJabber))
                frames.push_back(
                    BuildContactGroup(own, c.Kind, FromCp1250(IdentifierOf(c)), newName));
        }
        // Only the first group with the old name is renamed; if there is none, the result is empty
        // and exists stays false.
        break;
    }
    return frames;
}

TAccountFrame AssignGroup(std::vector<TGroupItem>& groups, std::vector<Tklient>& list, int count,
                          uint8_t own, uint8_t kind, const std::string& identifier,
                          const QString& groupName) {
    // -1 stands for no group and remains when groupName is empty.
    int index = -1;
    if (!groupName.isEmpty()) {
        for (size_t gi = 0; gi < groups.size(); ++gi)
            if (FromCp1250(groups[gi].Name).compare(groupName, Qt::CaseInsensitive) == 0)
                index = int(gi);
        if (index < 0) {
            TGroupItem g;
            g.Name = ToCp1250(groupName);
            g.Expanded = true;
            g.Key = GroupKeyOf(g.Name);
            // Taken before push_back, so it equals the new group's index: with three groups
            // present both are 3.
            g.Order = int(groups.size());
            groups.push_back(g);
            index = int(groups.size()) - 1;
        }
    }
    const int i = FindContact(list, count, kind, identifier);
    if (i > 0)
        list[size_t(i)].GroupIndex = index;
    return BuildContactGroup(own, WireKind(kind), FromCp1250(identifier), groupName);
}

void ApplyGroupOrder(std::vector<TGroupItem>& groups, std::vector<Tklient>& list, int count,
                     const QStringList& order) {
    const size_t n = groups.size();
    // Where each group goes: by its name's place in order, the others after, as they were.
    std::vector<size_t> from(n);
    for (size_t i = 0; i < n; ++i)
        from[i] = i;
    // Names missing from order all get the same rank, order.size(), which puts them last; the
    // stable sort then keeps their sequence.
    const auto rank = [&](size_t g) {
        const qsizetype at = order.indexOf(FromCp1250(groups[g].Name));
        return at < 0 ? qsizetype(order.size()) : at;
    };
    std::stable_sort(from.begin(), from.end(),
                     [&](size_t a, size_t b) { return rank(a) < rank(b); });
    // The inverse of from: old index to new index. Groups A, B, C with order C, A give from = {2,
    // 0, 1} and to = {1, 2, 0}, so a contact in A goes from index 0 to 1.
    std::vector<int> to(n);
    std::vector<TGroupItem> sorted;
    sorted.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        to[from[i]] = int(i);
        sorted.push_back(groups[from[i]]);
        sorted.back().Order = int(i);
    }
    groups = std::move(sorted);
    const int last = std::min(count, int(list.size()) - 1);
    for (int c = 1; c <= last; ++c) {
        int& g = list[size_t(c)].GroupIndex;
        // Contacts without a group (-1) or with an index out of range keep their value.
        if (g >= 0 && size_t(g) < n)
            g = to[size_t(g)];
    }
}
