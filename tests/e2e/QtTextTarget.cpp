// A small Qt 6 window for the end-to-end tests: a text editor with the text of the file
// named on the command line and a password field, each exposed through AT-SPI (run it
// with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1). The editor is a QTextEdit in plain-text
// mode: Qt 6.4's QPlainTextEdit reports every line's character rectangles at the
// height of the first line, so its selection bounds cannot be checked against the screen.
//
// Options stand for editors that cannot be written through AT-SPI but take a paste:
// --pasting-only exposes the editor's text without EditableText (as KWrite and Chromium
// do), --ignoring-writes with an EditableText that says yes and does nothing (as Gecko
// does). --read-only makes the editor read-only, --refusing-paste lets it drop what is
// pasted. --copy TEXT puts TEXT on the clipboard at the start, as plain text, as HTML and
// in a format of its own, as a user's earlier copy.
#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// The editor's text in positions of its document, which count every character in UTF-16
// units and a line break as one.
class PastingOnlyAccessible : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
public:
    PastingOnlyAccessible(QTextEdit *editor, bool ignoringWrites)
        : QAccessibleWidget(editor, QAccessible::EditableText)
        , m_ignoringWrites(ignoringWrites)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface && m_ignoringWrites)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Value ? plain() : QAccessibleWidget::text(type);
    }

    void selection(int index, int *start, int *end) const override
    {
        const QTextCursor cursor = editor()->textCursor();
        *start = index == 0 && cursor.hasSelection() ? cursor.selectionStart() : 0;
        *end = index == 0 && cursor.hasSelection() ? cursor.selectionEnd() : 0;
    }
    int selectionCount() const override { return editor()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override
    {
        QTextCursor cursor = editor()->textCursor();
        cursor.clearSelection();
        editor()->setTextCursor(cursor);
    }
    void setSelection(int, int start, int end) override
    {
        QTextCursor cursor(editor()->document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        editor()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return editor()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = editor()->textCursor();
        cursor.setPosition(position);
        editor()->setTextCursor(cursor);
    }
    QString text(int start, int end) const override { return plain().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(plain().size()); }
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(editor()->document());
        cursor.setPosition(offset);
        QRect rect = editor()->cursorRect(cursor);
        rect.setWidth(editor()->fontMetrics().horizontalAdvance(plain().mid(offset, 1)));
        return QRect(editor()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return editor()->cursorForPosition(editor()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = offset;
        *end = offset + 1;
        return QString();
    }

    // Said yes to, and nothing done.
    void deleteText(int, int) override {}
    void insertText(int, const QString &) override {}
    void replaceText(int, int, const QString &) override {}

private:
    QTextEdit *editor() const { return static_cast<QTextEdit *>(widget()); }
    QString plain() const { return editor()->toPlainText(); }

    bool m_ignoringWrites;
};

class Editor : public QTextEdit {
public:
    using QTextEdit::QTextEdit;
    bool refusingPaste = false;

protected:
    void insertFromMimeData(const QMimeData *source) override
    {
        if (!refusingPaste)
            QTextEdit::insertFromMimeData(source);
    }
};

bool pastingOnly = false;
bool ignoringWrites = false;

QAccessibleInterface *accessibleFor(const QString &, QObject *object)
{
    if (!pastingOnly || object->objectName() != u"editor")
        return nullptr;
    return new PastingOnlyAccessible(static_cast<QTextEdit *>(object), ignoringWrites);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    ignoringWrites = arguments.removeAll(u"--ignoring-writes"_s) > 0;
    pastingOnly = arguments.removeAll(u"--pasting-only"_s) > 0 || ignoringWrites;
    const bool readOnly = arguments.removeAll(u"--read-only"_s) > 0;
    const bool refusingPaste = arguments.removeAll(u"--refusing-paste"_s) > 0;
    if (const qsizetype copy = arguments.indexOf(u"--copy"_s); copy >= 0 && copy + 1 < arguments.size()) {
        auto *data = new QMimeData;
        data->setText(arguments[copy + 1]);
        data->setHtml(u"<b>"_s + arguments[copy + 1].toHtmlEscaped() + u"</b>"_s);
        data->setData(u"application/x-kestrin-test"_s, arguments[copy + 1].toUtf8());
        QGuiApplication::clipboard()->setMimeData(data);
        arguments.remove(copy, 2);
    }
    QAccessible::installFactory(accessibleFor);
    QWidget window;
    window.setWindowTitle(u"Parlo Qt target"_s);
    auto *layout = new QVBoxLayout(&window);

    auto *editor = new Editor(&window);
    editor->refusingPaste = refusingPaste;
    editor->setObjectName(u"editor"_s);
    editor->setAcceptRichText(false);
    editor->setReadOnly(readOnly);
    editor->setAccessibleName(u"editor"_s);
    if (QFile file(arguments.value(0)); !arguments.isEmpty() && file.open(QIODevice::ReadOnly))
        editor->setPlainText(QString::fromUtf8(file.readAll()));
    layout->addWidget(editor);

    auto *password = new QLineEdit(&window);
    password->setAccessibleName(u"password"_s);
    password->setEchoMode(QLineEdit::Password);
    password->setText(u"hunter2 secret"_s);
    layout->addWidget(password);

    window.resize(640, 400);
    window.show();
    editor->setFocus();
    return app.exec();
}
