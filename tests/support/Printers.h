#pragma once
// Failure messages that say what broke. Qt's texts print as text, not as
// their code units; and a table row type's PrintTo lists the row's fields by
// name, so that a failing row of a table reads
//   GetParam() = { name: "Huge", width: 100000 }
// and not as the bytes of the struct:
//   void PrintTo(const Row& r, std::ostream* os) { vtest::PrintFields(os)("name", r.name)("width", r.width); }

#include <gtest/gtest.h>

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

// Found by argument lookup wherever GoogleTest prints a QString, alone or in a list.
inline void PrintTo(const QString& text, std::ostream* os) { *os << ::testing::PrintToString(text.toStdString()); }

namespace vtest {

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// One field's value as a failure message shows it: texts quoted and escaped,
// enumerations as their numbers, the Qt sizes and rectangles by their parts,
// other Qt values by their text.
template <typename T>
std::string Shown(const T& value) {
    if constexpr (std::is_convertible_v<const T&, const char*>) {
        const char* text = value;
        return text ? ::testing::PrintToString(std::string(text)) : "null";
    } else if constexpr (std::is_same_v<T, QSize>) {
        return std::to_string(value.width()) + "x" + std::to_string(value.height());
    } else if constexpr (std::is_same_v<T, QRect>) {
        return Shown(value.size()) + " at " + std::to_string(value.x()) + "," + std::to_string(value.y());
    } else if constexpr (std::is_same_v<T, QMargins>) {
        return "left " + std::to_string(value.left()) + " top " + std::to_string(value.top()) + " right " +
               std::to_string(value.right()) + " bottom " + std::to_string(value.bottom());
    } else if constexpr (requires { QString(value.toString()); }) {
        return ::testing::PrintToString(QString(value.toString())); // key sequences and the like
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<long long>(value));
    } else if constexpr (IsVector<T>::value) {
        std::string out = "{";
        for (const auto& item : value) out += (out.size() > 1 ? ", " : "") + Shown(item);
        return out + "}";
    } else {
        return ::testing::PrintToString(value);
    }
}

// Prints "{ name: value, ... }" for the fields named in turn; the closing
// brace goes out when the last field is written.
class Fields {
public:
    explicit Fields(std::ostream* out) : FOut(out) {}
    ~Fields() { *FOut << (FAny ? " }" : "{}"); }
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    template <typename T>
    Fields& operator()(const char* name, const T& value) {
        *FOut << (FAny ? ", " : "{ ") << name << ": " << Shown(value);
        FAny = true;
        return *this;
    }

private:
    std::ostream* FOut;
    bool FAny = false;
};

// The fields of one row, written on `out` (a function, so that the call
// reads as an expression and never as the declaration of a variable).
inline Fields PrintFields(std::ostream* out) { return Fields(out); }

} // namespace vtest

// Places, sizes and rectangles by their parts, wherever GoogleTest prints one.
inline void PrintTo(const QPoint& at, std::ostream* os) { *os << "(" << at.x() << ", " << at.y() << ")"; }
inline void PrintTo(const QSize& size, std::ostream* os) { *os << vtest::Shown(size); }
inline void PrintTo(const QRect& r, std::ostream* os) { *os << vtest::Shown(r); }
