#pragma once

#include "DesktopServices.h"
#include "SelectionService.h"
#include "X11ActiveWindow.h"

#include <QDBusPendingCall>

#include <memory>
#include <optional>

namespace parlo {

class AtspiCapture;
class PasteClipboard;
class PasteKeys;

// Reads and replaces other applications' selected text through AT-SPI. Every call is a
// synchronous request to the other application, made from the main thread; this
// process's own accessible objects are never queried (they would block the main thread
// that has to answer them), so everything is filtered by pid first. A capture, which runs
// as the ring opens, keeps all its calls within a short budget; an insertion leaves the
// field either with the new text or as it was, and says so when it cannot.
class AtspiSelectionService : public SelectionService, public AccessibilityStatus {
public:
    // Whether a capture may start from the object that focus events last named instead
    // of searching the frontmost application for it.
    enum class FocusCache { on, off };

    // Uses the application's X connection, when there is one, to find the frontmost
    // application; otherwise the active frame is looked up through AT-SPI.
    AtspiSelectionService();
    explicit AtspiSelectionService(std::optional<X11ActiveWindow> activeWindow, FocusCache cache = FocusCache::on);
    ~AtspiSelectionService() override;
    AtspiSelectionService(const AtspiSelectionService &) = delete;
    AtspiSelectionService &operator=(const AtspiSelectionService &) = delete;

    // Joins the accessibility bus and asks it once for its applications, so that the first
    // capture, which has only a few milliseconds, does not pay for connecting.
    void prepare();

    Capture inspect() override;
    InsertResult insert(const QString &text, const SelectionContext &context) override;
    // What pastes a draft into a field that cannot be written through AT-SPI; without
    // them, such a field is refused. Both outlive the service.
    void usePaste(PasteKeys *keys, PasteClipboard *clipboard);
    // Enables accessibility on the session bus and opens the desktop's accessibility
    // settings where it has such a page.
    bool requestPermission() override;

    // Whether the accessibility bus is enabled for the session.
    bool isTrusted() const override;

private:
    void ensureConnected();
    bool trusted(int timeoutMs) const;
    static QDBusPendingCall askTrusted(int timeoutMs);
    static bool trustedAnswer(QDBusPendingCall pending);

    std::optional<X11ActiveWindow> m_activeWindow;
    qint32 m_ownPid;
    bool m_connected = false;
    bool m_cacheFocus;
    std::unique_ptr<AtspiCapture> m_capture;
    PasteKeys *m_pasteKeys = nullptr;
    PasteClipboard *m_pasteClipboard = nullptr;
};

} // namespace parlo
