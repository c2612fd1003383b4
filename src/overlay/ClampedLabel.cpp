/*
 * Cuts a plain-text message to a limited number of lines at the label's present width and fixes
 * the height to match. The whole text stays in m_full; a new text, a resize and a font change all
 * lead to refit(), which cuts it afresh with clamp(), so a label that grows wider regains words it
 * had lost.
 */
#include "ClampedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

namespace parlo {

ClampedLabel::ClampedLabel(int maximumLines, QWidget *parent)
    : QLabel(parent)
    , m_maximumLines(std::max(1, maximumLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ClampedLabel::setFullText(const QString &text)
{
    // The null check lets a first, empty text through to refit(), which gives the label its height
    // of one line.
    if (text == m_full && !this->text().isNull())
        return;
    m_full = text;
    // Screen readers get the whole message, also when the picture shows only part of it.
    setAccessibleDescription(text);
    refit();
}

QString ClampedLabel::clamp(const QString &text, const QFont &font, int width, int lines)
{
    // Without a width nothing can be laid out and the text comes back whole, so refit() has to cap
    // the line count itself.
    if (text.isEmpty() || width <= 0)
        return text;
    // QTextLayout breaks lines only at the line separator, not at "\n".
    QString laidOut = text;
    // One character replaces one character, so the layout's offsets also fit the original text,
    // from which the lines are taken.
    laidOut.replace(QChar::LineFeed, QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (shown.size() == lines - 1) {
            // The last line we have room for shows the rest of its paragraph, elided to fit,
            // and an ellipsis when further lines follow.
            const QString rest = text.mid(line.textStart());
            const qsizetype breakAt = rest.indexOf(QChar::LineFeed);
            // With one line allowed, "ab\ncd" gives "ab…": the ellipsis marks the hidden paragraph
            // even when "ab" itself fits.
            const QString paragraph = breakAt < 0 ? rest : rest.first(breakAt) + QChar(0x2026);
            const QString elided = QFontMetrics(font).elidedText(paragraph, Qt::ElideRight, width);
            shown.append(elided);
            break;
        }
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QChar::LineFeed) || part.endsWith(QChar::LineSeparator) || part.endsWith(QChar::Space))
            part.chop(1);
        shown.append(part);
    }
    layout.endLayout();
    return shown.join(QChar::LineFeed);
}

void ClampedLabel::refit()
{
    // The result depends on the width, not the height, so the resize caused by setFixedHeight()
    // below settles at once.
    const QString shown = clamp(m_full, font(), contentsRect().width(), m_maximumLines);
    if (shown != text())
        setText(shown);
    const QFontMetrics metrics(font());
    const int lineCount = std::max<qsizetype>(1, shown.count(QChar::LineFeed) + 1);
    const QMargins margins = contentsMargins();
    setFixedHeight(metrics.lineSpacing() * int(std::min<qsizetype>(lineCount, m_maximumLines)) + margins.top()
                   + margins.bottom() + 1);
}

void ClampedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ClampedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refit();
}

} // namespace parlo
