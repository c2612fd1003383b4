#pragma once

#include <QLabel>
#include <QString>

namespace parlo {

// A plain-text label that shows at most a given number of lines at its width: text that
// needs more is cut at the end of the last line with an ellipsis. Service and model
// messages can be long; the panels have room for two lines.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClampedLabel(int maximumLines, QWidget *parent = nullptr);

    // The whole text; what is shown is cut to fit. Never interpreted as rich text.
    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    int maximumLines() const { return m_maximumLines; }

    // The text of at most `lines` lines of `width` in `font`, cut with an ellipsis.
    static QString clamp(const QString &text, const QFont &font, int width, int lines);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refit();

    QString m_full;
    int m_maximumLines;
};

} // namespace parlo
