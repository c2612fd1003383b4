#include "HotKeyManager.h"

#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace parlo {

HotKeyManager::HotKeyManager(std::unique_ptr<KeyGrabber> grabber, QObject *parent)
    : QObject(parent)
    , grabber_(std::move(grabber))
{
    if (grabber_) {
        // The press arrives while the native event is being handled; the owner's work
        // runs later on the main thread's event loop.
        grabber_->pressed = [this] {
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
    if (grabber_)
        grabber_->pressed = nullptr;
}

std::optional<QString> HotKeyManager::registerShortcut(const Shortcut &shortcut)
{
    if (current_ == shortcut)
        return std::nullopt;
    const bool sameKeys =
        current_ && current_->keyCode == shortcut.keyCode && current_->modifiers == shortcut.modifiers;
    if (!sameKeys) {
        if (!grabber_ || !grabber_->grab(shortcut.keyCode, shortcut.modifiers))
            return refusalMessage(shortcut);
        if (current_)
            grabber_->release(current_->keyCode, current_->modifiers);
    }
    current_ = shortcut;
    return std::nullopt;
}

QString HotKeyManager::refusalMessage(const Shortcut &shortcut)
{
    return shortcut.display() + u" is already used or unavailable. Choose another shortcut."_s;
}

} // namespace parlo
