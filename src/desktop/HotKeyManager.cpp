#include "HotKeyManager.h"

#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace parlo {

HotKeyManager::HotKeyManager(std::unique_ptr<KeyGrabber> grabber, QObject *parent)
    : QObject(parent)
    , m_grabber(std::move(grabber))
{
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
    }
}

HotKeyManager::~HotKeyManager()
{
    if (m_grabber)
        m_grabber->pressed = nullptr;
}

std::optional<QString> HotKeyManager::registerShortcut(const Shortcut &shortcut)
{
    if (!(shortcut.modifiers & (Shortcut::control | Shortcut::option | Shortcut::command)))
        return refusalMessage(shortcut);
    const bool sameKeys =
        m_current && m_current->keyCode == shortcut.keyCode && m_current->modifiers == shortcut.modifiers;
    // While suspended the current keys are given back on purpose; resume claims them.
    if (sameKeys && (m_held || m_suspended)) {
        m_current = shortcut;
        return std::nullopt;
    }
    if (!claim(shortcut))
        return refusalMessage(shortcut);
    if (m_current && m_held && !sameKeys)
        m_grabber->release(m_current->keyCode, m_current->modifiers);
    m_current = shortcut;
    m_held = true;
    return std::nullopt;
}

void HotKeyManager::suspend()
{
    if (m_suspended)
        return;
    m_suspended = true;
    if (m_current && m_held) {
        m_grabber->release(m_current->keyCode, m_current->modifiers);
        m_held = false;
    }
}

std::optional<QString> HotKeyManager::resume()
{
    if (!m_suspended)
        return std::nullopt;
    m_suspended = false;
    if (!m_current || m_held)
        return std::nullopt;
    if (!claim(*m_current))
        return refusalMessage(*m_current);
    m_held = true;
    return std::nullopt;
}

bool HotKeyManager::claim(const Shortcut &shortcut)
{
    return m_grabber && m_grabber->grab(shortcut.keyCode, shortcut.modifiers);
}

QString HotKeyManager::refusalMessage(const Shortcut &shortcut)
{
    return shortcut.display() + u" is already used or unavailable. Choose another shortcut."_s;
}

} // namespace parlo
