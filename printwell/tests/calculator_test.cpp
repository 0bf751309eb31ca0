// The integral image, the classifiers and the sub-fingerprints they make.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "printwell/fingerprint/calculator.h"
#include "printwell/fingerprint/integral_image.h"

namespace vz::printwell {
namespace {

using RowFn = ChromaRow (*)(int r);

std::vector<std::uint32_t> run(ClassifierSet set, int rows, RowFn make) {
    FingerprintCalculator c(set);
    for (int r = 0; r < rows; ++r) c.consume_row(make(r));
    return c.values();
}

ChromaRow zeros(int) {
    return ChromaRow{};
}
ChromaRow quarters(int) {
    ChromaRow row;
    row.fill(0.25);
    return row;
}
ChromaRow by_class(int) {
    ChromaRow row;
    for (int j = 0; j < 12; ++j) row[j] = j * 0.25;
    return row;
}
ChromaRow by_row(int r) {
    ChromaRow row;
    row.fill((r + 1) * 0.25);
    return row;
}
ChromaRow by_both(int r) {
    ChromaRow row;
    for (int j = 0; j < 12; ++j) row[j] = (j + 1) * (r + 1) * 0.25;
    return row;
}

TEST(PrintwellCalculator, KnownValues) {
    struct Row {
        const char* what;
        ClassifierSet set;
        int rows;
        RowFn make;
        std::vector<std::uint32_t> values;
    };
    const Row rows[] = {
        {"zeros B", classifier_set_b(), 16, zeros, {0x256DF977u}},
        {"zeros A", classifier_set_a(), 16, zeros, {0x15EFD56Bu}},
        {"zeros C", classifier_set_c(), 16, zeros, {0x256DF977u}},
        {"quarters B", classifier_set_b(), 16, quarters, {0xF57DF577u}},
        {"quarters A", classifier_set_a(), 16, quarters, {0xD5DFD557u}},
        {"by class B", classifier_set_b(), 16, by_class, {0x9979F17Fu}},
        {"by row B", classifier_set_b(), 16, by_row, {0x957EA1B7u}},
        {"by both B", classifier_set_b(), 17, by_both, {0x995AA18Du, 0x995AA18Du}},
        {"15 rows B", classifier_set_b(), 15, quarters, {}},
        {"15 rows A", classifier_set_a(), 15, quarters, {}},
        {"silence goes on B", classifier_set_b(), 300, zeros,
         std::vector<std::uint32_t>(285, 0x256DF977u)},
    };
    for (const Row& r : rows) EXPECT_EQ(run(r.set, r.rows, r.make), r.values) << r.what;
}

TEST(PrintwellCalculator, ZeroRowsGiveTheDocumentedLevels) {
    const int levels[] = {0, 3, 1, 1, 1, 3, 2, 1, 2, 2, 3, 1, 1, 2, 1, 2};
    IntegralImage image;
    for (int r = 0; r < 16; ++r) image.add_row(ChromaRow{});
    const auto set = classifier_set_b();
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(quantize(set[i], classifier_value(set[i], image, 0)), levels[i]) << i;
}

TEST(PrintwellCalculator, QuantiserBoundaries) {
    const Classifier c{0, 0, 1, 1, -1.0, 0.0, 1.0};
    const std::pair<double, int> rows[] = {{-1.5, 0},  {-1.0, 1}, {-0.5, 1}, {0.0, 2},
                                           {0.999, 2}, {1.0, 3},  {7.0, 3}};
    for (const auto& [v, q] : rows) EXPECT_EQ(quantize(c, v), q) << v;
}

// Every kind against sums taken straight from the rows.
TEST(PrintwellCalculator, ClassifierKindsCompareTheDocumentedRectangles) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> dist(0.0, 1.0);
    std::vector<ChromaRow> rows(20);
    IntegralImage image;
    for (auto& row : rows) {
        for (double& v : row) v = dist(gen);
        image.add_row(row);
    }
    auto sum = [&](std::size_t x1, std::size_t y1, std::size_t x2, std::size_t y2) {
        double s = 0;
        for (std::size_t x = x1; x < x2; ++x)
            for (std::size_t y = y1; y < y2; ++y) s += rows[x][y];
        return s;
    };
    const std::size_t x = 3, y = 2, h = 7, w = 11;
    const std::size_t h2 = 3, w2 = 5, h3 = 2, w3 = 3;
    const double expected[] = {
        std::log(sum(x, y, x + w, y + h) + 1),
        std::log((sum(x, y + h2, x + w, y + h) + 1) / (sum(x, y, x + w, y + h2) + 1)),
        std::log((sum(x + w2, y, x + w, y + h) + 1) / (sum(x, y, x + w2, y + h) + 1)),
        std::log((sum(x, y + h2, x + w2, y + h) + sum(x + w2, y, x + w, y + h2) + 1) /
                 (sum(x, y, x + w2, y + h2) + sum(x + w2, y + h2, x + w, y + h) + 1)),
        std::log((sum(x, y + h3, x + w, y + 2 * h3) + 1) /
                 (sum(x, y, x + w, y + h3) + sum(x, y + 2 * h3, x + w, y + h) + 1)),
        std::log((sum(x + w3, y, x + 2 * w3, y + h) + 1) /
                 (sum(x, y, x + w3, y + h) + sum(x + 2 * w3, y, x + w, y + h) + 1)),
    };
    for (std::uint8_t kind = 0; kind < 6; ++kind) {
        const Classifier c{kind,
                           static_cast<std::uint8_t>(y),
                           static_cast<std::uint8_t>(h),
                           static_cast<std::uint8_t>(w),
                           0,
                           0,
                           0};
        EXPECT_NEAR(classifier_value(c, image, x), expected[kind], 1e-12) << int(kind);
    }
}

TEST(PrintwellIntegralImage, AreasAfterTheRingWrapsMatchPlainSums) {
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> dist(0.0, 1.0);
    std::vector<ChromaRow> rows(600);
    IntegralImage image;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (double& v : rows[r]) v = dist(gen);
        image.add_row(rows[r]);
        if (r < 20 || r % 37 != 0) continue;
        const std::size_t x1 = r + 1 >= 256 ? r + 1 - 256 : 0;
        const std::size_t x2 = r + 1;
        double plain = 0;
        for (std::size_t x = x1 + 10; x < x2; ++x)
            for (std::size_t y = 2; y < 9; ++y) plain += rows[x][y];
        EXPECT_NEAR(image.area(x1 + 10, 2, x2, 9), plain, 1e-6 * plain) << r;
    }
    EXPECT_EQ(image.area(5, 3, 5, 9), 0.0);
    EXPECT_EQ(image.area(590, 3, 595, 3), 0.0);
}

// Sub-fingerprints after the ring's 257 slots are reused equal those of a calculator
// that started at the same window (the sums differ only in rounding far below the
// quantiser's steps).
TEST(PrintwellCalculator, ValuesAfterTheWrapMatchAFreshStart) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> dist(0.0, 1.0);
    std::vector<ChromaRow> rows(400);
    for (auto& row : rows)
        for (double& v : row) v = dist(gen);
    FingerprintCalculator long_run(classifier_set_b());
    for (const auto& row : rows) long_run.consume_row(row);
    FingerprintCalculator fresh(classifier_set_b());
    for (std::size_t r = 300; r < rows.size(); ++r) fresh.consume_row(rows[r]);
    ASSERT_EQ(long_run.values().size(), 385u);
    ASSERT_EQ(fresh.values().size(), 85u);
    std::vector<std::uint32_t> tail(long_run.values().begin() + 300, long_run.values().end());
    EXPECT_EQ(tail, fresh.values());
}

TEST(PrintwellCalculator, ResetNeedsSixteenNewRows) {
    FingerprintCalculator c(classifier_set_b());
    for (int r = 0; r < 20; ++r) c.consume_row(quarters(r));
    EXPECT_EQ(c.values().size(), 5u);
    c.reset();
    EXPECT_TRUE(c.values().empty());
    for (int r = 0; r < 15; ++r) c.consume_row(zeros(r));
    EXPECT_TRUE(c.values().empty());
    c.consume_row(zeros(15));
    EXPECT_EQ(c.values(), std::vector<std::uint32_t>{0x256DF977u});
}

}  // namespace
}  // namespace vz::printwell
