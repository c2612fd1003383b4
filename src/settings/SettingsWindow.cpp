#include "SettingsWindow.h"

#include "SettingsView.h"
#include "Symbols.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace parlo {

SettingsWindow::SettingsWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(u"settingsWindow"_s);
    setWindowTitle(title());
    setWindowIcon(Symbols::applicationIcon());
    setContent(new QWidget);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::setContent(QWidget *content)
{
    // The window's minimum comes from its layout: the content's minimum under the menu bar.
    content->setMinimumSize(content->minimumSize().expandedTo(minimumContentSize));
    setCentralWidget(content);
}

QString SettingsWindow::title()
{
    return u"Kestrin Parlo"_s;
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    // Sized and centred once, before the first mapping, when the menu bar is filled; after
    // that the window keeps the place and size the user gives it, across hiding too.
    if (!m_placed) {
        m_placed = true;
        place();
    }
    QMainWindow::showEvent(event);
}

void SettingsWindow::closeEvent(QCloseEvent *event)
{
    // The user's close (the window manager's request) only hides: accepted, Qt would also give
    // up the native window, and the next opening would make a new one that the window manager
    // places anew. A close the program asks for itself, as quitting does for every window, is
    // accepted, or it would stop the quit.
    if (!event->spontaneous()) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    // Unsaved menu changes are saved or dropped as the user says, or the window stays.
    if (auto *view = qobject_cast<SettingsView *>(content()); view && !view->confirmClose())
        return;
    hide();
}

void SettingsWindow::place()
{
    int barHeight = 0;
    if (const auto *bar = qobject_cast<QMenuBar *>(menuWidget()); bar && !bar->isNativeMenuBar())
        barHeight = bar->sizeHint().height();
    const QSize size(contentSize.width(), contentSize.height() + barHeight);
    const QScreen *on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!on) {
        resize(size);
        return;
    }
    // On a small screen the window shrinks to fit, down to its minimum.
    const QRect area = on->availableGeometry();
    const QSize fitted = size.boundedTo(area.size()).expandedTo(minimumSizeHint());
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, fitted, area));
}

} // namespace parlo
