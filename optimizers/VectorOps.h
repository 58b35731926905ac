#pragma once

// Dense vector routines over n doubles. A count below 1 does nothing; sums are
// accumulated in double in ascending index order starting from 0, and a sum
// over nothing is 0.

void vecSub(int n, double* x, const double* y);          // x[i] -= y[i]
double vecDot(int n, const double* x, const double* y);  // sum of x[i] * y[i]
double vecSquaredNorm(int n, const double* x);           // sum of x[i] * x[i]
void vecCopy(int n, double* dst, const double* src);     // dst[i] = src[i]
