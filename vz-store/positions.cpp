#include "vz-store/positions.h"

namespace vz::store {

int position_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
    if (c >= 'a' && c <= 'z') return 36 + (c - 'a');
    return 0;
}

namespace {

char digit(int value) {
    return kPositionDigits[static_cast<std::size_t>(value)];
}

std::string between(std::string_view a, std::optional<std::string_view> b) {
    if (b && b->empty()) b.reset();
    if (b) {
        std::size_t n = 0;
        while (n < b->size() && (*b)[n] == (n < a.size() ? a[n] : '0')) ++n;
        if (n > 0) {
            const std::string_view rest_a = n < a.size() ? a.substr(n) : std::string_view();
            const std::string_view rest_b = b->substr(n);
            std::string out(b->substr(0, n));
            out += between(rest_a,
                           rest_b.empty() ? std::nullopt : std::optional<std::string_view>(rest_b));
            return out;
        }
    }
    const int da = a.empty() ? 0 : position_digit_value(a.front());
    const int db = b ? position_digit_value(b->front()) : 62;
    if (db - da >= 2) return std::string(1, digit((da + db + 1) / 2));
    if (b && b->size() >= 2) return std::string(1, b->front());
    std::string out(1, digit(da));
    out += between(a.empty() ? std::string_view() : a.substr(1), std::nullopt);
    return out;
}

void fill_between(std::optional<std::string_view> lower, std::optional<std::string_view> upper,
                  std::size_t n, std::vector<std::string>& out) {
    if (n == 0) return;
    const std::string middle = position_between(lower, upper);
    fill_between(lower, middle, n / 2, out);
    out.push_back(middle);
    fill_between(std::string_view(middle), upper, n - 1 - n / 2, out);
}

}  // namespace

std::string position_between(std::optional<std::string_view> lower,
                             std::optional<std::string_view> upper) {
    return between(lower.value_or(std::string_view()), upper);
}

std::vector<std::string> positions_between(std::optional<std::string_view> lower,
                                           std::optional<std::string_view> upper, std::size_t n) {
    std::vector<std::string> out;
    out.reserve(n);
    fill_between(lower, upper, n, out);
    return out;
}

}  // namespace vz::store
