#include "QtPasteClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parlo {

// The draft on the clipboard. It tells when another application asks for its text: the
// paste has taken it then.
class HeldMimeData final : public QMimeData {
public:
    std::function<void()> taken;
    bool wasTaken = false;

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        const QVariant data = QMimeData::retrieveData(format, type);
        if (data.isValid() && !wasTaken) {
            auto *self = const_cast<HeldMimeData *>(this);
            self->wasTaken = true;
            if (self->taken)
                self->taken();
        }
        return data;
    }
};

namespace {

QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Names of the X selection protocol itself and forms Qt makes up from other formats;
// offering them again as data would be wrong.
bool keepsFormat(const QString &format)
{
    static const QSet<QString> protocol{u"TARGETS"_s,  u"MULTIPLE"_s, u"TIMESTAMP"_s,
                                        u"SAVE_TARGETS"_s, u"DELETE"_s, u"INCR"_s};
    return !format.isEmpty() && !protocol.contains(format) && !format.startsWith(u"application/x-qt-"_s);
}

} // namespace

QtPasteClipboard::QtPasteClipboard(std::chrono::milliseconds grace, QObject *parent)
    : QObject(parent)
{
    m_grace.setSingleShot(true);
    m_grace.setInterval(grace);
    connect(&m_grace, &QTimer::timeout, this, &QtPasteClipboard::restore);
}

QtPasteClipboard::~QtPasteClipboard()
{
    // The user's content goes back before the program ends.
    if (holding())
        restore();
}

bool QtPasteClipboard::holding() const
{
    QClipboard *board = clipboard();
    return m_held && board && board->mimeData(QClipboard::Clipboard) == m_held.data();
}

bool QtPasteClipboard::hold(const QString &text)
{
    QClipboard *board = clipboard();
    if (!board)
        return false;
    // A paste before has put its content back already, or left it to somebody else's.
    if (holding())
        restore();
    forget();
    if (const QMimeData *now = board->mimeData(QClipboard::Clipboard)) {
        bool offered = false;
        for (const QString &format : now->formats()) {
            if (!keepsFormat(format))
                continue;
            offered = true;
            const QByteArray data = now->data(format);
            if (!data.isNull())
                m_kept.append({format, data});
        }
        // An owner that offers content and gives none of it (it hangs, or it went away)
        // would lose it to the draft.
        if (offered && m_kept.isEmpty())
            return false;
    }
    auto *held = new HeldMimeData;
    held->setText(text);
    held->taken = [this] {
        // Not from inside the clipboard's answer to the other application.
        QMetaObject::invokeMethod(this, [this] {
            if (m_restoreWhenTaken)
                restore();
        }, Qt::QueuedConnection);
    };
    board->setMimeData(held, QClipboard::Clipboard);
    m_held = held;
    if (!holding()) {
        forget();
        return false;
    }
    return true;
}

bool QtPasteClipboard::taken() const
{
    const HeldMimeData *held = m_held.data();
    return held && held->wasTaken;
}

void QtPasteClipboard::putBack()
{
    const HeldMimeData *held = m_held.data();
    if (!held)
        return;
    if (held->wasTaken) {
        restore();
        return;
    }
    m_restoreWhenTaken = true;
    m_grace.start();
}

void QtPasteClipboard::restore()
{
    QClipboard *board = clipboard();
    if (board && holding()) {
        if (m_kept.isEmpty()) {
            board->clear(QClipboard::Clipboard);
        } else {
            auto *content = new QMimeData;
            for (const auto &[format, data] : std::as_const(m_kept))
                content->setData(format, data);
            board->setMimeData(content, QClipboard::Clipboard);
        }
    }
    forget();
}

void QtPasteClipboard::forget()
{
    m_grace.stop();
    m_restoreWhenTaken = false;
    if (HeldMimeData *held = m_held.data())
        held->taken = nullptr;
    m_held.clear();
    m_kept.clear();
}

} // namespace parlo
