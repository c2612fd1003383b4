// A small Qt 6 window for the end-to-end tests: a text editor with the text of the file
// named on the command line and a password field, each exposed through AT-SPI (run it
// with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1). The editor is a QTextEdit in plain-text
// mode: Qt 6.4's QPlainTextEdit reports every line's character rectangles at the
// height of the first line, so its selection bounds cannot be checked against the screen.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"Parlo Qt target"_s);
    auto *layout = new QVBoxLayout(&window);

    auto *editor = new QTextEdit(&window);
    editor->setAcceptRichText(false);
    editor->setAccessibleName(u"editor"_s);
    if (QFile file(app.arguments().value(1)); app.arguments().size() > 1 && file.open(QIODevice::ReadOnly))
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
