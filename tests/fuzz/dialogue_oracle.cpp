#include "dialogue_oracle.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

namespace mulcon::fuzz {
namespace {

const std::string kAnnouncement = "\nBaud set to 19200, 8-bit, 1-stop, no parity\n";
const std::string kPromptA = "\na * b = c\n\nPlease enter a:    ";
const std::string kEcho = "\nYou entered ";
const std::string kPromptB = "\nPlease enter b:    ";

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kSaturated = 2147483647.0; // %f saturates the integer part to 32 bits
// Half a unit of the sixth decimal, to which the printed value is rounded (with a margin for the
// double arithmetic of the formatter).
constexpr double kPrinted = 0.5e-6 * (1.0 + 1e-6);

// The values a %f text can stand for.
struct Range {
    bool nan = false;
    double lo = 0.0;
    double hi = 0.0;
};

Range rangeOf(std::string_view text)
{
    if (text == "nan" || text == "-nan") {
        return Range{true};
    }
    if (text == "0") {
        return Range{false, 0.0, 0.0}; // only an exact zero prints without the point
    }
    double v = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    const double h = kPrinted + std::abs(v) * 1e-15;
    if (v >= kSaturated) {
        return Range{false, kSaturated - h, kInf};
    }
    if (v <= -kSaturated - 1.0) {
        return Range{false, -kInf, -kSaturated - 1.0 + h};
    }
    return Range{false, v - h, v + h};
}

// The floats in a range when there are only a few (large values, or zero), so that their products
// can be tried one by one.
struct FewFloats {
    static constexpr size_t kFew = 8;
    std::array<float, kFew> values{};
    size_t count = 0;
    std::span<const float> all() const { return std::span(values).first(count); }
};

std::optional<FewFloats> fewFloatsIn(const Range& r)
{
    if (!std::isfinite(r.lo) || !std::isfinite(r.hi)) {
        return std::nullopt;
    }
    FewFloats floats;
    float f = static_cast<float>(r.lo);
    if (static_cast<double>(f) < r.lo) {
        f = std::nextafter(f, kInfF);
    }
    for (; static_cast<double>(f) <= r.hi; f = std::nextafter(f, kInfF)) {
        if (floats.count == FewFloats::kFew) {
            return std::nullopt;
        }
        floats.values[floats.count++] = f;
    }
    return floats;
}

// The products of two ranges, widened by the float multiply's rounding; nothing when an infinity
// times zero is possible, which can give anything.
std::optional<Range> productOf(const Range& x, const Range& y)
{
    const double corners[] = {x.lo * y.lo, x.lo * y.hi, x.hi * y.lo, x.hi * y.hi};
    if (std::any_of(std::begin(corners), std::end(corners), [](double p) { return std::isnan(p); })) {
        return std::nullopt;
    }
    const double lo = *std::min_element(std::begin(corners), std::end(corners));
    const double hi = *std::max_element(std::begin(corners), std::end(corners));
    constexpr double kFloatRounding = 0x1p-23;
    return Range{false, lo - std::abs(lo) * kFloatRounding, hi + std::abs(hi) * kFloatRounding};
}

// A %f text as the formatter writes it: 0, nan, or digits, a point and six decimals; with or
// without a minus sign.
bool isNumber(std::string_view text)
{
    if (text.starts_with('-')) {
        text.remove_prefix(1);
    }
    if (text == "0" || text == "nan") {
        return true;
    }
    const size_t point = text.find('.');
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return point != std::string_view::npos && point > 0 && text.size() - point == 7 && digits(text.substr(0, point)) &&
           digits(text.substr(point + 1));
}

std::string shown(std::string_view text)
{
    std::string out;
    for (const char c : text.substr(0, 40)) {
        if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            static const char* const kHex = "0123456789abcdef";
            out += std::string("\\x") + kHex[(c >> 4) & 0xF] + kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    return "\"" + out + (text.size() > 40 ? "\"..." : "\"");
}

// Reads the dialogue from the front.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return at_ == text_.size(); }
    bool literal(std::string_view expected)
    {
        if (text_.substr(at_, expected.size()) != expected) {
            fail("expected " + shown(expected));
            return false;
        }
        at_ += expected.size();
        return true;
    }
    // A value up to `end`, which is left unread.
    std::optional<std::string_view> number(std::string_view end)
    {
        const size_t stop = text_.find(end, at_);
        const std::string_view value = text_.substr(at_, stop == std::string_view::npos ? 0 : stop - at_);
        if (stop == std::string_view::npos || !isNumber(value)) {
            fail("expected a %f value before " + shown(end));
            return std::nullopt;
        }
        at_ = stop;
        return value;
    }
    void fail(const std::string& what)
    {
        if (error_.empty()) {
            error_ = "at output offset " + std::to_string(at_) + ": " + what + ", got " + shown(text_.substr(at_));
        }
    }
    void failHere(const std::string& what) { error_ = "at output offset " + std::to_string(at_) + ": " + what; }
    const std::string& error() const { return error_; }

  private:
    std::string_view text_;
    size_t at_ = 0;
    std::string error_;
};

// One pass after its heading; false when the output ends (correctly) at the prompt for b or departs.
bool readPass(Reader& in)
{
    std::optional<std::string_view> a, b, a2, b2, c;
    if (!in.literal(kEcho) || !(a = in.number("\n")) || !in.literal(kPromptB) || in.atEnd()) {
        return false;
    }
    if (!in.literal(kEcho) || !(b = in.number("\n")) || !in.literal("\n") || !(a2 = in.number(" * ")) ||
        !in.literal(" * ") || !(b2 = in.number(" = ")) || !in.literal(" = ") || !(c = in.number(" ")) ||
        !in.literal(" ")) {
        return false;
    }
    if (*a2 != *a || *b2 != *b) {
        in.failHere("the result line shows " + std::string(*a2) + " * " + std::string(*b2) + " after the echoes " +
                    std::string(*a) + " and " + std::string(*b));
        return false;
    }
    if (const std::string wrong = checkProduct(*a, *b, *c); !wrong.empty()) {
        in.failHere(wrong);
        return false;
    }
    return true;
}

} // namespace

std::string checkProduct(std::string_view a, std::string_view b, std::string_view c)
{
    const Range x = rangeOf(a);
    const Range y = rangeOf(b);
    const Range z = rangeOf(c);
    const auto wrong = [&](const char* why) {
        return std::string(a) + " * " + std::string(b) + " = " + std::string(c) + ": " + why;
    };
    if (x.nan || y.nan) {
        return z.nan ? "" : wrong("a NaN factor gives a NaN product");
    }
    const std::optional<Range> p = productOf(x, y);
    if (!p) {
        return ""; // an infinity (shown saturated) times zero
    }
    if (z.nan) {
        return wrong("no NaN can come from these factors");
    }
    const auto shows = [&z](double product) { return z.lo <= product && product <= z.hi; };
    const std::optional<FewFloats> as = fewFloatsIn(x);
    const std::optional<FewFloats> bs = fewFloatsIn(y);
    if (as && bs) {
        for (const float fa : as->all()) {
            for (const float fb : bs->all()) {
                if (shows(static_cast<double>(fa * fb))) {
                    return "";
                }
            }
        }
        return wrong("not the single-precision product");
    }
    if (c == "0") {
        return p->lo <= 0x1p-149 && p->hi >= -0x1p-149 ? "" : wrong("the product is not zero");
    }
    return z.lo <= p->hi && p->lo <= z.hi ? "" : wrong("not the single-precision product");
}

std::string checkDialogue(std::string_view output)
{
    Reader in(output);
    if (!in.literal(kAnnouncement)) {
        return in.error();
    }
    while (in.literal(kPromptA) && !in.atEnd()) {
        if (!readPass(in)) {
            break;
        }
    }
    if (in.error().empty() && !in.atEnd()) {
        in.fail("the output goes on after a prompt");
    }
    return in.error();
}

} // namespace mulcon::fuzz
