#pragma once

#include "Expected.h"

#include <QByteArray>
#include <QString>

namespace parlo {

// Writes bytes beside the file and renames them into place, so that a reader sees the old
// content or the new, never half of it. What it writes concerns this user alone: the
// folder is made 0700 and the file 0600, and a link in place of the file is not followed.
// A failure names the path and the system's reason.
Expected<bool, QString> writePrivateFile(const QString &path, const QByteArray &bytes);

} // namespace parlo
