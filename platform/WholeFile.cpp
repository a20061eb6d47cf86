#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTempInfix = u".saving-"_s;

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A kill between the creation of the temporary file and the rename leaves
// it; its name is ours alone, so it is safe to remove.
void RemoveLeftovers(const QFileInfo& target) {
    const QRegularExpression ours(
        u"^"_s + QRegularExpression::escape(target.fileName() + kTempInfix) + u"[A-Za-z0-9]{6}$"_s);
    QDir dir = target.absoluteDir();
    const QStringList names =
        dir.entryList({target.fileName() + kTempInfix + u'*'}, QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        if (ours.match(name).hasMatch()) dir.remove(name);
}

// A file the user made read-only is kept, as the system would keep it from
// a direct write; the rename would replace it all the same. Root may write
// anything, so for root the mode alone decides.
bool ModeDeniesWriting(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return false;
    if (::geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

}  // namespace

std::optional<QString> SaveWholeFile(const QString& fileName, const QByteArray& bytes) {
    QFileInfo target(fileName);
    if (target.isSymLink()) target = QFileInfo(target.symLinkTarget());
    if (ModeDeniesWriting(target.absoluteFilePath())) return SystemReason(EACCES);
    RemoveLeftovers(target);

    QTemporaryFile temp(target.absoluteFilePath() + kTempInfix + u"XXXXXX"_s);
    if (!temp.open()) return temp.errorString();
    const QFileDevice::Permissions keep = target.exists()
                                              ? target.permissions()
                                              : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Written on the descriptor: Qt's buffered write loses the reason.
    const int fd = temp.handle();
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemReason(errno);
        done += n;
    }
    if (::fsync(fd) != 0) return SystemReason(errno);
    if (!temp.setPermissions(keep)) return temp.errorString();
    if (::rename(QFile::encodeName(temp.fileName()).constData(),
                 QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return SystemReason(errno);
    temp.setAutoRemove(false);
    return std::nullopt;
}
