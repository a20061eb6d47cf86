// Writing a file whole: a temporary file of our own beside it, then a
// rename, so a crash, a kill or a full disk never leaves half a file.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes bytes as the new content of fileName (of a symbolic link's target).
// The file keeps its permissions; a new one gets rw-r--r--. Leftovers of
// saves of the same file that were killed are removed first. A file whose
// mode denies writing is a failed write, for root too. On failure the
// old file is as it was and the result is the system's reason ("No space
// left on device").
[[nodiscard]] std::optional<QString> SaveWholeFile(const QString& fileName,
                                                   const QByteArray& bytes);
