// "MREG": least-squares regression of one regular series on one to four
// others, its printout, the report file "mreg.rep" and the coefficients as a
// paired-data result; "AMREG": the coefficients applied to independent series
// on a regular grid over the time window.
//
// The series of a call occupy consecutive slots in parameter order. Rows are
// aligned on the latest first time of the series. Sums, the normal equations
// and their solution are in double precision; the sums record and the
// coefficients kept are single-precision reals.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// Unknowns of the largest model: the constant and four independents.
constexpr int kMaxUnknowns = 5;
// Leading dimension of the normal-equation matrix (one spare row and column
// are work space of the inversion).
constexpr int kMatrixDim = 10;

// The unit "mreg.rep" is written on.
constexpr int kReportUnit = 8;

// A 10 x 10 matrix indexed (i, j) from 1.
struct NormalMatrix {
    std::array<double, kMatrixDim * kMatrixDim> a{};
    double& operator()(int32_t i, int32_t j) { return a.at(index(i, j)); }
    double operator()(int32_t i, int32_t j) const { return a.at(index(i, j)); }

private:
    static std::size_t index(int32_t i, int32_t j) {
        return static_cast<std::size_t>(j - 1) * kMatrixDim + static_cast<std::size_t>(i - 1);
    }
};

// The sums record of a fit.
struct RegressionSums {
    float error = 0.0F;        // error sum of squares
    float regression = 0.0F;   // regression sum of squares
    float total = 0.0F;        // total sum of squares (about the mean)
    float determination = 0.0F;  // R squared, 0 when the total is 0
};

// Which rows a call uses: the series of the call in slots first_slot ..
// first_slot + nseries - 1, row i taking element offset(k) + i of series k,
// and an optional range lo .. hi.
struct RegressionRows {
    int32_t first_slot = 0;
    int32_t nseries = 0;
    int32_t rows = 0;
    std::array<int32_t, kMaxUnknowns> offset{};
    bool range = false;
    float lo = 0.0F;
    float hi = 0.0F;
    // Series k (1 = the first) from its row 1 on: rows values.
    std::span<const float> column(int32_t k) const;
};

// "MREG"(dependent, independent 1 [.. 4] [, lo, hi]). status 0 or -1. The
// first call of the run makes "mreg.rep" anew (support/sidefile.h): its
// report replaces last run's file whole at the end of the call, and later
// calls add theirs to it. While that name is another file of the run every
// call fails; a report that cannot be made, or that does not reach the file
// whole, leaves the calls without it and last run's file as it was (the
// listing says why; noted as a failure).
void MREG(int& status);

// Builds and solves the normal equations of the constant and the independents
// (series 2 .. n of the rows) over the rows where no series holds a missing
// value (ISMISS) and, with a range, the dependent lies in lo .. hi; coef gets
// the n coefficients. status -1 when the matrix is singular (its message
// written on LUOUT).
void MREGSL(int32_t n, const RegressionRows& rows, RegressionSums& sums, std::span<float> coef,
            int& status);

// Inverts the leading n x n block of the matrix in place (Gauss-Jordan with
// column interchanges). A pivot of magnitude up to 1e-12 of the largest
// magnitude its row held before the inversion counts as 0. Returns 0, or 1
// after " ERROR - THE MATRIX IS SINGULAR" (or " ERROR - In matrix inversion
// routine ") on LUOUT.
int MXINVR(NormalMatrix& matrix, int32_t n, int32_t ld);

// Error statistics of the estimate against the observations (series 1 of the
// rows), written on LUOUT and, when report_unit is not 0, on that unit. Rows
// with a missing value, an estimate outside the range, or an observation of
// 0 are left out. Each relative error is (e - o) / |o|: the absolute errors
// and their classes are never negative, and the positive and negative means
// keep the sign of their errors also for negative observations.
void MREGER(int32_t n, const RegressionRows& rows, std::span<const float> coef, int32_t report_unit);

// "AMREG"(coefficients, independent 1 [.. 4] [, lo, hi]). status 0 or -1.
void AMREG(int& status);

// The run's report file: opened by the first "MREG" call of the run.
struct RegressionReport {
    bool first_call = true;  // no "MREG" call yet in this run
    bool open = false;       // "mreg.rep" is open on kReportUnit
};
extern RegressionReport MREGRP;
