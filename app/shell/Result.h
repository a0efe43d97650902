#pragma once
// How the logic reports a failure: a function returns TResult<T>, the value or a TError. A TError is
// coded: the dictionary identifier of its message and the values the message takes, so the logic words
// nothing itself and its tests compare codes and values. The pages and controllers turn it into the
// operator's language with ErrorText (shell/ErrorText.h). Exceptions are used only inside parsers, which
// turn them into a TError before they return.
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace qor {

class TError;

// One value of a message: a number, a text shown as it stands (a path, a member's name, what the
// system or another library said), or a nested error worded in its place.
class TErrorArg {
public:
    enum TKind { akInt, akDouble, akText, akError };
    TErrorArg(int v) : FValue(static_cast<long long>(v)) {}
    TErrorArg(long v) : FValue(static_cast<long long>(v)) {}
    TErrorArg(long long v) : FValue(v) {}
    TErrorArg(double v) : FValue(v) {}
    TErrorArg(const QString& v) : FValue(v) {}
    TErrorArg(const char* v) : FValue(QString::fromUtf8(v)) {} // UTF-8
    TErrorArg(const TError& e);

    TKind Kind() const { return static_cast<TKind>(FValue.index()); }
    long long Int() const { return Kind() == akInt ? std::get<long long>(FValue) : 0; }
    double Double() const { return Kind() == akDouble ? std::get<double>(FValue) : 0; }
    QString Text() const { return Kind() == akText ? std::get<QString>(FValue) : QString(); }
    // The nested error; only for akError.
    const TError& Error() const { return *std::get<std::shared_ptr<const TError>>(FValue); }

    bool operator==(const TErrorArg& other) const;

private:
    std::variant<long long, double, QString, std::shared_ptr<const TError>> FValue;
};

class TError {
public:
    // The message `code` of the dictionary with its values, in the order its conversions take them.
    explicit TError(QString code, QList<TErrorArg> args = {})
        : Code(std::move(code)), Args(std::move(args)) {}
    // Parts worded one after another, with no code of their own (a dictionary text, then a path).
    static TError Join(QList<TErrorArg> parts) { return TError(QString(), std::move(parts)); }
    // A text that has no dictionary entry: what the system or another library said, as it stands.
    static TError Plain(const QString& text) { return Join({text}); }

    bool IsJoin() const { return Code.isEmpty(); }
    // The code with its values, untranslated ("Project_member_refused_s(../a)"), for logs and tests.
    QString Describe() const;
    bool operator==(const TError& other) const = default;

    QString Code;
    QList<TErrorArg> Args;
};

inline TErrorArg::TErrorArg(const TError& e) : FValue(std::make_shared<const TError>(e)) {}

inline bool TErrorArg::operator==(const TErrorArg& other) const {
    if (Kind() != other.Kind())
        return false;
    if (Kind() == akError)
        return Error() == other.Error();
    return FValue == other.FValue;
}

inline QString TError::Describe() const {
    QString out = Code + QLatin1Char('(');
    for (int i = 0; i < Args.size(); ++i) {
        const TErrorArg& a = Args[i];
        if (i > 0)
            out += QStringLiteral(", ");
        switch (a.Kind()) {
        case TErrorArg::akInt:
            out += QString::number(a.Int());
            break;
        case TErrorArg::akDouble:
            out += QString::number(a.Double());
            break;
        case TErrorArg::akText:
            out += a.Text();
            break;
        case TErrorArg::akError:
            out += a.Error().Describe();
            break;
        }
    }
    return out + QLatin1Char(')');
}

// The value of an operation, or why it failed.
template <typename T>
class [[nodiscard]] TResult {
public:
    TResult(T value) : FValue(std::in_place_index<0>, std::move(value)) {}
    TResult(TError error) : FValue(std::in_place_index<1>, std::move(error)) {}

    bool Ok() const { return FValue.index() == 0; }
    explicit operator bool() const { return Ok(); }
    T& Value() { return std::get<0>(FValue); }
    const T& Value() const { return std::get<0>(FValue); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() { return Value(); }
    const T& operator*() const { return Value(); }
    // Only for a failed result.
    const TError& Error() const { return std::get<1>(FValue); }

private:
    std::variant<T, TError> FValue;
};

// Success without a value, or why the operation failed.
template <>
class [[nodiscard]] TResult<void> {
public:
    TResult() = default;
    TResult(TError error) : FError(std::move(error)) {}

    bool Ok() const { return !FError; }
    explicit operator bool() const { return Ok(); }
    // Only for a failed result.
    const TError& Error() const { return *FError; }

private:
    std::optional<TError> FError;
};

} // namespace qor
