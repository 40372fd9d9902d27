// The image fuzz target's dialogue oracle: real dialogues of the calculator pass, and each way an
// output can depart from one is caught with a line that says where.
#include <gtest/gtest.h>

#include <string>

#include "dialogue_oracle.h"

namespace {

using mulcon::fuzz::checkDialogue;
using mulcon::fuzz::checkProduct;

const std::string kStart = "\nBaud set to 19200, 8-bit, 1-stop, no parity\n\na * b = c\n\nPlease enter a:    ";

std::string pass(const std::string& a, const std::string& b, const std::string& c)
{
    return "\nYou entered " + a + "\nPlease enter b:    \nYou entered " + b + "\n" + a + " * " + b + " = " + c +
           " \na * b = c\n\nPlease enter a:    ";
}

struct Output {
    const char* name;
    std::string text;
    const char* error; // in the oracle's line; empty: the dialogue passes
};

class DialogueOracle : public testing::TestWithParam<Output> {};

TEST_P(DialogueOracle, Judges)
{
    const std::string verdict = checkDialogue(GetParam().text);
    if (std::string(GetParam().error).empty()) {
        EXPECT_EQ(verdict, "");
    } else {
        EXPECT_NE(verdict.find(GetParam().error), std::string::npos) << verdict;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogueOracle,
    testing::Values(
        Output{"WaitingForA", kStart, ""},
        Output{"WaitingForB", kStart + "\nYou entered 2.000000\nPlease enter b:    ", ""},
        Output{"Passes",
               kStart + pass("2.000000", "4.000000", "8.000000") + pass("0", "5.000000", "0") +
                   pass("16777215.000000", "3.000000", "50331644.000000") + pass("3.300000", "9.900000", "32.669998") +
                   pass("nan", "1.000000", "nan") + pass("2147483647.000000", "0", "nan") +
                   pass("0.000000", "0.000000", "0") +
                   pass("2147483647.000000", "2147483647.000000", "2147483647.000000") +
                   pass("-1.500000", "0.250000", "-0.375000"),
               ""},
        Output{"NoAnnouncement", "\na * b = c\n\nPlease enter a:    ", "offset 0: expected"},
        Output{"EndsAfterTheResult", kStart + pass("2.000000", "4.000000", "8.000000").substr(0, 94),
               "expected \"\\na * b = c"},
        Output{"EndsInsideAnEcho", kStart + "\nYou entered 2.0", "expected a %f value"},
        Output{"GarbageValue", kStart + "\nYou entered 2.00\nPlease enter b:    ", "expected a %f value"},
        Output{"AssertionReport", kStart + "\nYou entered 2.000000\nassertion \"x\" failed", "expected"},
        Output{"MoreAfterThePrompt", kStart + "x", "expected \"\\nYou entered"},
        Output{"ResultRepeatsOtherValues",
               kStart + "\nYou entered 2.000000\nPlease enter b:    \nYou entered 4.000000\n3.000000 * 4.000000 = "
                        "12.000000 ",
               "shows 3.000000 * 4.000000 after the echoes 2.000000 and 4.000000"},
        Output{"WrongProduct", kStart + pass("2.000000", "4.000000", "8.000010"), "not the single-precision product"},
        Output{"ProductNotRoundedToFloat", kStart + pass("16777215.000000", "3.000000", "50331645.000000"),
               "not the single-precision product"}),
    [](const testing::TestParamInfo<Output>& info) { return std::string(info.param.name); });

// The value forms of %f the oracle takes in an echo, and near misses it must refuse.
struct Value {
    const char* text;
    bool printed;
};

class ValueForm : public testing::TestWithParam<Value> {};

TEST_P(ValueForm, IsTakenOnlyAsTheFormatterWritesIt)
{
    const std::string verdict = checkDialogue(kStart + "\nYou entered " + GetParam().text + "\nPlease enter b:    ");
    EXPECT_EQ(verdict.empty(), GetParam().printed) << GetParam().text << ": " << verdict;
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueForm,
                         testing::Values(Value{"0", true}, Value{"-0", true}, Value{"nan", true}, Value{"-nan", true},
                                         Value{"12.500000", true}, Value{"-0.000001", true}, Value{"", false},
                                         Value{"-", false}, Value{"00", false}, Value{"inf", false},
                                         Value{".500000", false}, Value{"1.50000", false}, Value{"1.5000000", false},
                                         Value{"1.50000x", false}, Value{"1x.500000", false},
                                         Value{"--1.000000", false}, Value{"1.000000 ", false},
                                         Value{"1,000000", false}));

struct Product {
    const char* a;
    const char* b;
    const char* c;
    bool agrees;
};

class ProductOracle : public testing::TestWithParam<Product> {};

TEST_P(ProductOracle, KnowsTheSinglePrecisionProduct)
{
    const Product& p = GetParam();
    EXPECT_EQ(checkProduct(p.a, p.b, p.c).empty(), p.agrees) << checkProduct(p.a, p.b, p.c);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProductOracle,
                         testing::Values(Product{"2.000000", "4.000000", "8.000000", true},
                                         Product{"16777215.000000", "3.000000", "50331644.000000", true},
                                         Product{"16777215.000000", "3.000000", "50331645.000000", false},
                                         Product{"0.000001", "0.000001", "0.000000", true},
                                         Product{"0.000001", "0.000001", "0", false}, // only 0 * x prints 0
                                         Product{"0.000000", "5.000000", "0", true},
                                         Product{"0.001000", "0.001000", "0", false},
                                         Product{"0.001000", "0.001000", "0.000001", true},
                                         Product{"-3.000000", "2.000000", "6.000000", false},
                                         Product{"nan", "2.000000", "1.000000", false},
                                         Product{"1.000000", "2.000000", "nan", false},
                                         Product{"2147483647.000000", "0", "nan", true}, // inf * 0
                                         Product{"100000.000000", "100000.000000", "2147483647.000000", true},
                                         Product{"-100000.000000", "100000.000000", "-2147483648.000000", true},
                                         Product{"100000.000000", "100000.000000", "-2147483648.000000", false}));

} // namespace
