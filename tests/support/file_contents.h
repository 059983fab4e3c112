#pragma once
// Whole files read and written in one go, for tests that check what the program left behind.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace kivra::test {

// The file's bytes, or "(unreadable)" when it cannot be read: never equal to real contents.
inline QByteArray ReadFileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

inline void WriteFileContents(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

} // namespace kivra::test
