#pragma once

#include "CommandLine.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <functional>

namespace parlo {

// One running program per user session. The first start owns a well-known name on the session
// bus and answers at an object there; a later start finds the name taken, hands its request
// to the owner and ends. The bus releases the name of a process that ends in any way, a crash
// included, so nothing stale is left to block the next start. Without a session bus every
// start runs on its own.
class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kestrin.Parlo")
public:
    static const QString serviceName; // org.kestrin.Parlo
    static const QString objectPath;  // /org/kestrin/Parlo

    enum class Role {
        primary,   // this process owns the name (or there is no bus): it runs
        forwarded, // another process owns it and took the request: this one ends
        failed,    // another process owns it but did not answer
    };

    explicit SingleInstance(QDBusConnection connection, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Claims the name, or hands the request to the process that owns it, together with the
    // activation token the desktop started this process with (XDG_ACTIVATION_TOKEN, or the
    // startup id on X11), if any: the desktop's leave for the window the request opens to
    // take the focus.
    Role start(Request request, const QString &activationToken = {});

    // Where requests of later starts go. Requests that arrive before it is set wait for it.
    // A request's activation token goes to the token handler just before the request.
    void setHandler(std::function<void(Request)> handler);
    std::function<void(const QString &token)> tokenHandler;

    bool ownsName() const { return m_owner; }

    // How long a later start waits for the running one to answer. Long enough for a program
    // busy with a request of its own; a hung one is given up on rather than waited for.
    static constexpr std::chrono::milliseconds defaultAnswerTimeout{10000};
    void setAnswerTimeout(std::chrono::milliseconds timeout) { m_answerTimeout = timeout; }

    // Hands a request to the process that owns the name; false when none answered.
    static bool forward(QDBusConnection connection, Request request,
                        std::chrono::milliseconds timeout = defaultAnswerTimeout);

    // The methods of the bus interface. Each takes, optionally, the platform data of the
    // start that made it, as org.freedesktop.Application's methods do: "activation-token"
    // and "desktop-startup-id".
public Q_SLOTS:
    Q_SCRIPTABLE void Activate();
    Q_SCRIPTABLE void Toggle();
    Q_SCRIPTABLE void ShowSaved();
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Toggle(const QVariantMap &platformData);
    Q_SCRIPTABLE void ShowSaved(const QVariantMap &platformData);

private:
    struct Received {
        Request request;
        QString token;
    };
    void receive(Request request, const QString &token = {});
    void handle(Request request, const QString &token);
    // The name of the answer's error; empty when the owner took the request.
    static QString send(QDBusConnection connection, Request request, std::chrono::milliseconds timeout,
                        const QString &activationToken = {});

    QDBusConnection m_connection;
    bool m_registered = false; // the object is on the bus
    bool m_owner = false;      // and this process owns the name
    std::function<void(Request)> m_handler;
    QList<Received> m_waiting;
    std::chrono::milliseconds m_answerTimeout = defaultAnswerTimeout;
};

} // namespace parlo
