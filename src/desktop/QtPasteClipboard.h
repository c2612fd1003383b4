#pragma once

#include "PasteInsertion.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <utility>

class QMimeData;

namespace parlo {

class HeldMimeData;

// The desktop's clipboard (CLIPBOARD) for a paste. The user's content is read in every
// format the owner offers before the draft takes its place, and put back once the paste
// has asked for the draft: a target that pastes late must not get the user's old content
// instead. A clipboard that somebody filled anew meanwhile is left alone.
class QtPasteClipboard final : public QObject, public PasteClipboard {
    Q_OBJECT
public:
    // grace: how long the draft stays when nobody asks for it.
    explicit QtPasteClipboard(std::chrono::milliseconds grace = std::chrono::seconds(5), QObject *parent = nullptr);
    ~QtPasteClipboard() override;

    bool hold(const QString &text) override;
    void putBack() override;
    bool taken() const override;

    // Whether the draft is still on the clipboard, waiting to be put back.
    bool holding() const;

private:
    void restore();
    void forget();

    QList<std::pair<QString, QByteArray>> m_kept; // the user's content, format by format
    QPointer<HeldMimeData> m_held; // owned by the clipboard
    bool m_restoreWhenTaken = false;
    QTimer m_grace;
};

} // namespace parlo
