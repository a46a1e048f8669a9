#pragma once
// File names are bytes here; Qt's file classes take them as QString, in Qt's
// own encoding of file names (UTF-8 on this platform, whatever the locale).
// These two are the one crossing for a name handed to Qt or taken from it.
// They are not the program's text crossing (win/Text.h): a name taken in
// that way would carry the stand-ins of stray bytes, which Qt would write
// out as other bytes and so name another file.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace lockfile {

inline QString FileNameText(std::string_view name) {
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

inline std::string FileNameBytes(const QString& name) { return QFile::encodeName(name).toStdString(); }

} // namespace lockfile
