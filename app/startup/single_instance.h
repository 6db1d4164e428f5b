#pragma once
// One running program per profile folder: the first start listens on a local socket named
// from the folder; a later start with the same folder asks it to come to the front and ends.
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

// The local socket's name for a profile folder (the same for every spelling of the path).
QString InstanceSocketName(const QString& ProfileFolder);

class TSingleInstance : public QObject {
public:
    explicit TSingleInstance(QObject* Parent = nullptr);
    ~TSingleInstance() override;

    // True when this start may run on the profile: no other instance answered, and this one
    // now listens. False when a running instance was told to show itself.
    bool Claim(const QString& ProfileFolder);

    // Called in the running instance when a later start asked for it.
    std::function<void()> OnActivate;

private:
    QLocalServer* Server = nullptr;
};

// Brings the main window to the front (restored from minimized or hidden).
void BringMainWindowToFront();
