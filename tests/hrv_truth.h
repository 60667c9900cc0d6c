// What the definitions give for a beat series known in advance, for the analysis's tests.
#ifndef TREVANIX_TESTS_HRV_TRUTH_H
#define TREVANIX_TESTS_HRV_TRUTH_H

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Works out every figure from the beats in its constructor, each pass using the mean or the
// differences of the one before. It needs at least three beats: two give a single difference, and
// sd1 would divide 0 by 0.
struct Truth {
    double mean = 0, sdnn = 0, rmssd = 0, sd1 = 0, sd2 = 0;
    explicit Truth(const std::vector<double>& rr) {
        for (double x : rr) mean += x;
        mean /= static_cast<double>(rr.size());
        double ss = 0;
        for (double x : rr) ss += (x - mean) * (x - mean);
        sdnn = std::sqrt(ss / static_cast<double>(rr.size() - 1));
        std::vector<double> d;
        for (size_t i = 1; i < rr.size(); ++i) d.push_back(rr[i] - rr[i - 1]);
        double dm = 0, d2 = 0;
        for (double x : d) dm += x, d2 += x * x;
        dm /= static_cast<double>(d.size());
        rmssd = std::sqrt(d2 / static_cast<double>(d.size()));
        double dv = 0;
        for (double x : d) dv += (x - dm) * (x - dm);
        sd1 = std::sqrt(dv / static_cast<double>(d.size() - 1)) / std::sqrt(2.0);
        sd2 = std::sqrt(2 * sdnn * sdnn - sd1 * sd1);
    }
};

// got within share of want.
inline void ExpectWithin(double got, double want, double share, const char* what) {
    // The tolerance is relative to want, so a want of 0 allows no deviation at all.
    EXPECT_NEAR(got, want, std::abs(want) * share) << what;
}

#endif
