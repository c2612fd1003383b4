#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace parlo {

// One picture the tool draws: what it shows, in which style, under which file name.
struct PicturePlan {
    enum class Scene {
        ring,       // the ring with its actions
        ringSlots,  // the ring with the quick-insert slots around it
        result,     // the result panel with a draft
        resultBusy, // the result panel while a request runs
        fixLayout,  // the result panel of fix layout
        editor,     // the quick-insert editor
    };
    Scene scene = Scene::ring;
    QString style;
    QString name;       // file name without ".png"
    bool readme = false; // one of the pictures the README shows
};

// Every picture: each scene in each of the four styles.
QList<PicturePlan> allPictures();

// Margin of backdrop around the panel, in logical pixels.
inline constexpr int backdropMargin = 24;

// Draws the picture's panel offscreen, with a sample model in locale, and lays it over a
// desktop-like backdrop. scale is the device pixel ratio of the result.
QImage drawPicture(const PicturePlan &plan, const QString &locale, double scale);

} // namespace parlo
