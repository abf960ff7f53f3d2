#pragma once
// The one error style of the code base: a routine that can fail returns its value or a plain
// description of why it failed. Nothing throws across routines.

#include <string>
#include <utility>
#include <variant>

namespace kelvary {

struct Failure {
    std::string reason;
    // The errno value the failure came from, for a caller that must tell one cause from another
    // (ENOENT from EACCES); 0 when it came from no system call.
    int error = 0;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
    Result(Failure failure) : v_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& reason() const { return std::get<1>(v_).reason; }
    // The failure as it came, to hand on to the caller: `if (!r) return r.failure();`.
    const Failure& failure() const { return std::get<1>(v_); }

private:
    std::variant<T, Failure> v_;
};

// Success carries nothing but a failure still carries its reason.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Failure failure) : failed_(true), failure_(std::move(failure)) {}  // NOLINT

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& reason() const { return failure_.reason; }
    const Failure& failure() const { return failure_; }

private:
    bool failed_ = false;
    Failure failure_;
};

// Returns the failure of `expr`, a Status or a Result whose value is not wanted, from the routine
// that evaluates it; goes on when it succeeded. A Result whose value is wanted is handed on with
// `if (!r) return r.failure();`.
#define KELVARY_TRY(expr)                                                \
    do {                                                                 \
        if (auto&& kelvary_try_outcome = (expr); !kelvary_try_outcome) { \
            return kelvary_try_outcome.failure();                        \
        }                                                                \
    } while (false)

}  // namespace kelvary
