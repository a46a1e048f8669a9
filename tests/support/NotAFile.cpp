/*
 * Puts a FIFO, a folder or a link to a FIFO at a path and checks later that it still stands there.
 * The path is cleared first, because mkfifo, mkdir and symlink fail where something exists. The
 * link's FIFO has the same name plus ".fifo", and clearing removes that too.
 */
#include "support/NotAFile.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vtest {

const char* NameOf(NotAFile kind) {
    switch (kind) {
    case NotAFile::Fifo: return "Fifo";
    case NotAFile::Folder: return "Folder";
    case NotAFile::LinkToFifo: return "LinkToFifo";
    }
    return "?";
}

void ClearPlace(const std::string& path) {
    const QString q = QString::fromLocal8Bit(path.c_str());
    // isDir follows links, so links are excluded here: a link to a folder is itself unlinked and
    // the folder keeps its content.
    if (QFileInfo(q).isDir() && !QFileInfo(q).isSymLink())
        QDir(q).removeRecursively();
    else
        ::unlink(path.c_str());
    ::unlink((path + ".fifo").c_str());
}

void PutInPlace(const std::string& path, NotAFile kind) {
    QDir().mkpath(QFileInfo(QString::fromLocal8Bit(path.c_str())).absolutePath());
    ClearPlace(path);
    bool made = false;
    switch (kind) {
    case NotAFile::Fifo: made = ::mkfifo(path.c_str(), 0600) == 0; break;
    case NotAFile::Folder: made = ::mkdir(path.c_str(), 0700) == 0; break;
    case NotAFile::LinkToFifo: {
        const std::string fifo = path + ".fifo";
        made = ::mkfifo(fifo.c_str(), 0600) == 0 && ::symlink(fifo.c_str(), path.c_str()) == 0;
        break;
    }
    }
    if (!made) throw std::runtime_error("cannot put a " + std::string(NameOf(kind)) + " at " + path);
}

bool StillInPlace(const std::string& path, NotAFile kind) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    switch (kind) {
    case NotAFile::Fifo: return S_ISFIFO(st.st_mode);
    case NotAFile::Folder: return S_ISDIR(st.st_mode);
    // lstat has seen the link itself; stat then refills st with what the link leads to.
    case NotAFile::LinkToFifo: return S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
    return false;
}

} // namespace vtest
