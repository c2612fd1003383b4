/*
 * Holds one global shortcut through a key grabber, passes its presses to the owner and signals
 * when it starts or stops being active. The wanted shortcut and whether its keys are held are
 * tracked separately, so the keys can be given back during a recording and claimed again
 * afterwards. A new shortcut is claimed before the old one is released, so a refusal leaves the
 * old one working.
 */
#include "HotKeyManager.h"

#include "ShortcutText.h"

#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace parlo {

HotKeyManager::HotKeyManager(std::unique_ptr<KeyGrabber> grabber, QObject *parent)
    : QObject(parent)
    , m_grabber(std::move(grabber))
{
    // Without a grabber every claim fails, so m_held stays false and the releases guarded by it
    // are not reached.
    if (m_grabber) {
        // The press arrives while the native event is being handled; the owner's work
        // runs later on the main thread's event loop.
        m_grabber->pressed = [this](quint32 time) {
            QMetaObject::invokeMethod(
                this,
                [this, time] {
                    if (onTrigger)
                        onTrigger(time);
                },
                Qt::QueuedConnection);
        };
        // The keyboard changed under the grab and another program holds the new keys.
        m_grabber->lost = [this](quint32 keyCode, quint32 modifiers) {
            // A loss reported for keys that are no longer the current ones, or are not held,
            // changes nothing.
            if (!m_current || !m_held || m_current->keyCode != keyCode || m_current->modifiers != modifiers)
                return;
            m_held = false;
            announce(true);
        };
    }
}

HotKeyManager::~HotKeyManager()
{
    // Both callbacks capture this, so they are cleared before the members go.
    if (m_grabber) {
        m_grabber->pressed = nullptr;
        m_grabber->lost = nullptr;
    }
}

bool HotKeyManager::isActive() const
{
    // A suspended shortcut that was held still counts as active, so a recording by itself signals
    // no change.
    return m_current && (m_held || (m_suspended && m_heldWhenSuspended));
}

// Callers read isActive before they change any state and pass it in; read afterwards, no change
// would show.
void HotKeyManager::announce(bool before)
{
    if (isActive() != before)
        Q_EMIT activeChanged();
}

std::optional<QString> HotKeyManager::registerShortcut(const Shortcut &shortcut)
{
    // Shift alone is not enough: Shift+A is refused, Control+A goes on to be claimed.
    if (!(shortcut.modifiers & (Shortcut::control | Shortcut::option | Shortcut::command)))
        return refusalMessage(shortcut);
    const bool sameKeys =
        m_current && m_current->keyCode == shortcut.keyCode && m_current->modifiers == shortcut.modifiers;
    // While suspended the current keys are given back on purpose; resume claims them.
    if (sameKeys && (m_held || m_suspended)) {
        // Stored even though no keys change hands, since only the key code and modifiers were
        // compared.
        m_current = shortcut;
        return std::nullopt;
    }
    if (!claim(shortcut))
        return refusalMessage(shortcut);
    const bool before = isActive();
    if (m_current && m_held && !sameKeys)
        m_grabber->release(m_current->keyCode, m_current->modifiers);
    m_current = shortcut;
    m_held = true;
    // Claimed during a recording: resume keeps it.
    m_heldWhenSuspended = true;
    announce(before);
    return std::nullopt;
}

void HotKeyManager::suspend()
{
    if (m_suspended)
        return;
    m_suspended = true;
    m_heldWhenSuspended = m_held;
    if (m_current && m_held) {
        m_grabber->release(m_current->keyCode, m_current->modifiers);
        m_held = false;
    }
}

std::optional<QString> HotKeyManager::resume()
{
    if (!m_suspended)
        return std::nullopt;
    const bool before = isActive();
    m_suspended = false;
    // Keys already held were claimed by registerShortcut during the suspension; claiming them
    // twice is avoided.
    if (!m_current || m_held)
        return std::nullopt;
    // Another program may have taken the keys meanwhile. With the suspension over, the shortcut
    // then turns inactive, and announce signals it.
    if (!claim(*m_current)) {
        announce(before);
        return refusalMessage(*m_current);
    }
    m_held = true;
    announce(before);
    return std::nullopt;
}

void HotKeyManager::letGo()
{
    const bool before = isActive();
    if (m_current && m_held)
        m_grabber->release(m_current->keyCode, m_current->modifiers);
    // Clearing both flags makes the shortcut inactive even during a suspension. m_current stays,
    // so its keys are still known.
    m_held = false;
    m_heldWhenSuspended = false;
    announce(before);
}

bool HotKeyManager::claim(const Shortcut &shortcut)
{
    return m_grabber && m_grabber->grab(shortcut.keyCode, shortcut.modifiers);
}

QString HotKeyManager::refusalMessage(const Shortcut &shortcut)
{
    return ShortcutText::display(shortcut, u"en") + u" is already used or unavailable. Choose another shortcut."_s;
}

} // namespace parlo
