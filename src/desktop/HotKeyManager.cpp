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
        m_grabber->pressed = [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (onTrigger)
                        onTrigger();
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
    if (m_current == shortcut)
        return std::nullopt;
    const bool sameKeys =
        m_current && m_current->keyCode == shortcut.keyCode && m_current->modifiers == shortcut.modifiers;
    if (!sameKeys) {
        if (!m_grabber || !m_grabber->grab(shortcut.keyCode, shortcut.modifiers))
            return refusalMessage(shortcut);
        if (m_current)
            m_grabber->release(m_current->keyCode, m_current->modifiers);
    }
    m_current = shortcut;
    return std::nullopt;
}

QString HotKeyManager::refusalMessage(const Shortcut &shortcut)
{
    return shortcut.display() + u" is already used or unavailable. Choose another shortcut."_s;
}

} // namespace parlo
