// The rank icons of a program folder as real images, for the windows that load them.
#pragma once

#include <QDir>
#include <QImage>
#include <QImageWriter>

#include "core/uzelkCommon.h"
#include "tests/support/TempDir.h"

inline void WriteRankIcons(const TestTempDir& dir) {
    QDir().mkpath(dir.file(QStringLiteral("icons")));
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    for (const QString& name : RankIconFiles)
        QImageWriter(dir.file(QStringLiteral("icons/") + name), "ico").write(image);
}
