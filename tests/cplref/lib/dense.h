// Dense linear algebra of the line references: a row-major matrix over double or long
// double, products, an LU solve with partial pivoting, and the matrix exponential by scaling
// and squaring with a degree-13 Pade approximant. Nothing here is shared with the simulator:
// the references judge the simulator's line element and must not inherit its faults.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace cplref {

template <typename T>
struct Matrix {
    int rows = 0, cols = 0;
    std::vector<T> a;  // row-major

    Matrix() = default;
    Matrix(int r, int c) : rows(r), cols(c), a(size_t(r) * size_t(c), T(0)) {}
    static Matrix Identity(int n) {
        Matrix m(n, n);
        for (int i = 0; i < n; i++) m(i, i) = T(1);
        return m;
    }
    T& operator()(int i, int j) { return a[size_t(i) * size_t(cols) + size_t(j)]; }
    T operator()(int i, int j) const { return a[size_t(i) * size_t(cols) + size_t(j)]; }
    T* Row(int i) { return a.data() + size_t(i) * size_t(cols); }
    const T* Row(int i) const { return a.data() + size_t(i) * size_t(cols); }

    // The block of r by c entries at (i, j).
    Matrix Block(int i, int j, int r, int c) const {
        Matrix m(r, c);
        for (int p = 0; p < r; p++)
            for (int q = 0; q < c; q++) m(p, q) = (*this)(i + p, j + q);
        return m;
    }
    void SetBlock(int i, int j, const Matrix& m) {
        for (int p = 0; p < m.rows; p++)
            for (int q = 0; q < m.cols; q++) (*this)(i + p, j + q) = m(p, q);
    }
};

template <typename T>
Matrix<T> operator*(const Matrix<T>& x, const Matrix<T>& y) {
    if (x.cols != y.rows) throw std::logic_error("matrix product of mismatched sizes");
    Matrix<T> z(x.rows, y.cols);
    // Row times row, so that the inner loop runs along contiguous rows of y and z.
    for (int i = 0; i < x.rows; i++) {
        T* zi = z.Row(i);
        const T* xi = x.Row(i);
        for (int k = 0; k < x.cols; k++) {
            const T f = xi[k];
            if (f == T(0)) continue;
            const T* yk = y.Row(k);
            for (int j = 0; j < y.cols; j++) zi[j] += f * yk[j];
        }
    }
    return z;
}

template <typename T>
Matrix<T> operator+(Matrix<T> x, const Matrix<T>& y) {
    for (size_t q = 0; q < x.a.size(); q++) x.a[q] += y.a[q];
    return x;
}

template <typename T>
Matrix<T> operator-(Matrix<T> x, const Matrix<T>& y) {
    for (size_t q = 0; q < x.a.size(); q++) x.a[q] -= y.a[q];
    return x;
}

template <typename T>
Matrix<T> operator*(T f, Matrix<T> x) {
    for (T& v : x.a) v *= f;
    return x;
}

template <typename T>
Matrix<T> Transpose(const Matrix<T>& x) {
    Matrix<T> y(x.cols, x.rows);
    for (int i = 0; i < x.rows; i++)
        for (int j = 0; j < x.cols; j++) y(j, i) = x(i, j);
    return y;
}

// The largest column sum of magnitudes.
template <typename T>
T Norm1(const Matrix<T>& x) {
    std::vector<T> sum(size_t(x.cols), T(0));
    for (int i = 0; i < x.rows; i++)
        for (int j = 0; j < x.cols; j++) sum[size_t(j)] += std::fabs(x(i, j));
    T most = T(0);
    for (T s : sum) most = std::max(most, s);
    return most;
}

// The LU factors of a square matrix with partial pivoting; Solve gives the solution of
// x X = B for any number of columns of B. A zero pivot throws: every system solved here is
// regular by construction, so a zero pivot is a fault of the caller's numbers.
template <typename T>
class Lu {
public:
    explicit Lu(Matrix<T> m) : lu_(std::move(m)), perm_(static_cast<size_t>(lu_.rows)) {
        const int n = lu_.rows;
        for (int i = 0; i < n; i++) perm_[size_t(i)] = i;
        for (int c = 0; c < n; c++) {
            int p = c;
            for (int r = c + 1; r < n; r++)
                if (std::fabs(lu_(r, c)) > std::fabs(lu_(p, c))) p = r;
            if (!(std::fabs(lu_(p, c)) > T(0))) throw std::runtime_error("singular matrix");
            if (p != c) {
                for (int j = 0; j < n; j++) std::swap(lu_(c, j), lu_(p, j));
                std::swap(perm_[size_t(c)], perm_[size_t(p)]);
            }
            const T inv = T(1) / lu_(c, c);
            for (int r = c + 1; r < n; r++) {
                const T f = (lu_(r, c) *= inv);
                if (f == T(0)) continue;
                T* rr = lu_.Row(r);
                const T* rc = lu_.Row(c);
                for (int j = c + 1; j < n; j++) rr[j] -= f * rc[j];
            }
        }
    }
    Matrix<T> Solve(const Matrix<T>& b) const {
        const int n = lu_.rows, m = b.cols;
        Matrix<T> x(n, m);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < m; j++) x(i, j) = b(perm_[size_t(i)], j);
        for (int i = 0; i < n; i++) {
            T* xi = x.Row(i);
            for (int k = 0; k < i; k++) {
                const T f = lu_(i, k);
                if (f == T(0)) continue;
                const T* xk = x.Row(k);
                for (int j = 0; j < m; j++) xi[j] -= f * xk[j];
            }
        }
        for (int i = n - 1; i >= 0; i--) {
            T* xi = x.Row(i);
            for (int k = i + 1; k < n; k++) {
                const T f = lu_(i, k);
                if (f == T(0)) continue;
                const T* xk = x.Row(k);
                for (int j = 0; j < m; j++) xi[j] -= f * xk[j];
            }
            const T inv = T(1) / lu_(i, i);
            for (int j = 0; j < m; j++) xi[j] *= inv;
        }
        return x;
    }

private:
    Matrix<T> lu_;
    std::vector<int> perm_;
};

template <typename T>
Matrix<T> Inverse(const Matrix<T>& m) {
    return Lu<T>(m).Solve(Matrix<T>::Identity(m.rows));
}

// e^m by scaling and squaring with the degree-13 Pade approximant: m is scaled by 2^-s until
// its 1-norm is below 5.37, where the approximant's backward error is below the unit
// roundoff of double, then squared s times.
template <typename T>
Matrix<T> Expm(const Matrix<T>& m) {
    static const double b[14] = {64764752532480000.0, 32382376266240000.0, 7771770303897600.0,
                                 1187353796428800.0,  129060195264000.0,   10559470521600.0,
                                 670442572800.0,      33522128640.0,       1323241920.0,
                                 40840800.0,          960960.0,            16380.0,
                                 182.0,               1.0};
    const int n = m.rows;
    const T norm = Norm1(m);
    int s = 0;
    if (norm > T(5.371920351148152)) s = int(std::ceil(std::log2(double(norm / T(5.371920351148152)))));
    Matrix<T> a = m;
    if (s > 0)
        for (T& v : a.a) v = std::ldexp(v, -s);
    const Matrix<T> id = Matrix<T>::Identity(n);
    const Matrix<T> a2 = a * a, a4 = a2 * a2, a6 = a4 * a2;
    auto comb = [&](int i6, int i4, int i2, int i0) {
        Matrix<T> r(n, n);
        for (size_t q = 0; q < r.a.size(); q++)
            r.a[q] = T(b[i6]) * a6.a[q] + T(b[i4]) * a4.a[q] + T(b[i2]) * a2.a[q] + T(b[i0]) * id.a[q];
        return r;
    };
    Matrix<T> inner(n, n);
    for (size_t q = 0; q < inner.a.size(); q++)
        inner.a[q] = T(b[13]) * a6.a[q] + T(b[11]) * a4.a[q] + T(b[9]) * a2.a[q];
    const Matrix<T> u = a * (a6 * inner + comb(7, 5, 3, 1));
    Matrix<T> innerV(n, n);
    for (size_t q = 0; q < innerV.a.size(); q++)
        innerV.a[q] = T(b[12]) * a6.a[q] + T(b[10]) * a4.a[q] + T(b[8]) * a2.a[q];
    const Matrix<T> v = a6 * innerV + comb(6, 4, 2, 0);
    Matrix<T> r = Lu<T>(v - u).Solve(v + u);
    for (int k = 0; k < s; k++) r = r * r;
    return r;
}

// The lower Cholesky factor l of a symmetric matrix (m = l l^T); false when m is not
// positive definite.
template <typename T>
bool Cholesky(const Matrix<T>& m, Matrix<T>* l) {
    const int n = m.rows;
    *l = Matrix<T>(n, n);
    for (int j = 0; j < n; j++) {
        T d = m(j, j);
        for (int k = 0; k < j; k++) d -= (*l)(j, k) * (*l)(j, k);
        if (!(d > T(0))) return false;
        (*l)(j, j) = std::sqrt(d);
        for (int i = j + 1; i < n; i++) {
            T s = m(i, j);
            for (int k = 0; k < j; k++) s -= (*l)(i, k) * (*l)(j, k);
            (*l)(i, j) = s / (*l)(j, j);
        }
    }
    return true;
}

template <typename T>
bool PositiveDefinite(const Matrix<T>& m) {
    Matrix<T> l;
    return Cholesky(m, &l);
}

// The eigenvalues of a symmetric matrix by cyclic Jacobi rotations, in increasing order.
template <typename T>
std::vector<T> SymmetricEigenvalues(Matrix<T> m) {
    const int n = m.rows;
    for (int sweep = 0; sweep < 100; sweep++) {
        T off = T(0), all = T(0);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) (i == j ? all : off) += m(i, j) * m(i, j);
        if (off <= T(1e-30) * (all + off)) break;
        for (int p = 0; p < n; p++)
            for (int q = p + 1; q < n; q++) {
                if (m(p, q) == T(0)) continue;
                const T theta = (m(q, q) - m(p, p)) / (T(2) * m(p, q));
                const T t = (theta >= T(0) ? T(1) : T(-1)) /
                            (std::fabs(theta) + std::sqrt(theta * theta + T(1)));
                const T c = T(1) / std::sqrt(t * t + T(1)), s = t * c;
                for (int k = 0; k < n; k++) {
                    const T a = m(k, p), b = m(k, q);
                    m(k, p) = c * a - s * b;
                    m(k, q) = s * a + c * b;
                }
                for (int k = 0; k < n; k++) {
                    const T a = m(p, k), b = m(q, k);
                    m(p, k) = c * a - s * b;
                    m(q, k) = s * a + c * b;
                }
            }
    }
    std::vector<T> d(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) d[size_t(i)] = m(i, i);
    std::sort(d.begin(), d.end());
    return d;
}

}  // namespace cplref
