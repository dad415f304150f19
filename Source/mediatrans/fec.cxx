#include "fec.h"

#include "VxAssert.h"
#include "fec_gf.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// A precondition of the caller: stops the program with the given assertion text, in release
// builds too.
#define FEC_ASSERT(condition, text) \
    ((condition) ? (void)0 : vx_assert_fail(text, __FILE_NAME__, __LINE__, __PRETTY_FUNCTION__))

namespace {

// The field polynomial's coefficients, x^0 first: x^8 + x^4 + x^3 + x^2 + 1.
const char kPolynomial[] = "101110001";
const int kMaxBlocks = 256;
// The blocks are worked through in stretches of this many bytes: every row of one stretch is
// done while that stretch of every source stays in the cache. The results do not depend on it.
const size_t kStride = 8192;

FecTables g_tables;

void buildTables(FecTables& t)
{
    gf mask = 1;
    t.exp[8] = 0;
    for (int i = 0; i < 8; i++, mask <<= 1) {
        t.exp[i] = mask;
        if (kPolynomial[i] == '1')
            t.exp[8] ^= mask;
    }
    for (int i = 9; i < 255; i++) {
        const gf previous = t.exp[i - 1];
        t.exp[i] = (previous & 0x80) ? static_cast<gf>(t.exp[8] ^ ((previous ^ 0x80) << 1))
                                     : static_cast<gf>(previous << 1);
    }
    for (int i = 0; i < 255; i++) {
        t.exp[255 + i] = t.exp[i];
        t.log[t.exp[i]] = static_cast<gf>(i);
    }
    t.log[0] = 255;

    t.inv[0] = 0;
    t.inv[1] = 1;
    for (int x = 2; x < 256; x++)
        t.inv[x] = t.exp[255 - t.log[x]];

    for (int a = 0; a < 256; a++) {
        for (int b = 0; b < 256; b++)
            t.mul[a][b] = (a == 0 || b == 0) ? 0 : t.exp[(t.log[a] + t.log[b]) % 255];
    }
    for (int c = 0; c < 256; c++) {
        for (int nibble = 0; nibble < 16; nibble++) {
            t.nibble[c][nibble] = t.mul[c][nibble];
            t.nibble[c][16 + nibble] = t.mul[c][nibble << 4];
        }
    }
}

// dst[0..count) ^= c * src[0..count): 16 bytes per step, then the rest one by one.
void addmul(gf* dst, const gf* src, gf c, size_t count)
{
    const gf* row = g_tables.mul[c];
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        for (int b = 0; b < 16; b++)
            dst[i + b] ^= row[src[i + b]];
    }
    for (; i < count; i++)
        dst[i] ^= row[src[i]];
}

void swapRows(gf* m, int k, int a, int b)
{
    for (int c = 0; c < k; c++) {
        const gf t = m[a * k + c];
        m[a * k + c] = m[b * k + c];
        m[b * k + c] = t;
    }
}

// The reference way: every row cleared, then every source with a non-zero coefficient multiplied
// and added into it, byte by byte through the product table.
void tableDot(const gf* const* src, int nsrc, gf* const* dst, int rows, const gf* coef, size_t off,
              size_t len)
{
    for (int r = 0; r < rows; r++) {
        gf* out = dst[r] + off;
        std::memset(out, 0, len);
        for (int j = 0; j < nsrc; j++) {
            const gf c = coef[r * nsrc + j];
            if (c != 0)
                addmul(out, src[j] + off, c, len);
        }
    }
}

// The rows x nsrc coefficient matrix coef over the blocks, in stretches of kStride bytes on the
// given way, rows in groups the way takes at once (as even as possible). A stretch shorter than
// the way's vector, which only a block shorter than that can leave, goes to the table way.
void computeRows(const FecGfPath& path, const gf* const* src, int nsrc, gf* const* dst, int rows,
                 const gf* coef, size_t sz)
{
    const int groups = (rows + path.maxRows - 1) / path.maxRows;
    const int perGroup = (rows + groups - 1) / groups;
    for (size_t off = 0; off < sz;) {
        size_t len = sz - off < kStride ? sz - off : kStride;
        if (sz - off - len < path.minLength)
            len = sz - off;
        const FecGfPath& way = len >= path.minLength ? path : fec_gf_table;
        for (int first = 0; first < rows; first += perGroup) {
            const int count = rows - first < perGroup ? rows - first : perGroup;
            way.dot(src, nsrc, dst + first, count, coef + first * nsrc, off, len);
        }
        off += len;
    }
}

}  // namespace

const FecGfPath fec_gf_table = {"table", 1, kMaxBlocks, tableDot};

const FecTables& FecInitTables()
{
    static std::once_flag built;
    std::call_once(built, [] { buildTables(g_tables); });
    return g_tables;
}

void _invert_vdm(gf* src, int k)
{
    if (k == 1)
        return;
    const FecTables& t = FecInitTables();
    // P(x) = product of (x - p_i) over the points p_i = src[i][1]; c[j] is its x^j coefficient.
    gf c[kMaxBlocks + 1] = {};
    gf p[kMaxBlocks];
    c[0] = 1;
    for (int i = 0; i < k; i++) {
        p[i] = src[i * k + 1];
        for (int j = i + 1; j > 0; j--)
            c[j] = static_cast<gf>(c[j - 1] ^ t.mul[p[i]][c[j]]);
        c[0] = t.mul[p[i]][c[0]];
    }
    // Column r of the inverse holds the coefficients of the Lagrange polynomial of p_r:
    // Q(x) = P(x) / (x - p_r), by synthetic division, scaled by 1 / Q(p_r).
    gf b[kMaxBlocks];
    for (int row = 0; row < k; row++) {
        const gf x = p[row];
        b[k - 1] = 1;
        for (int j = k - 1; j > 0; j--)
            b[j - 1] = static_cast<gf>(c[j] ^ t.mul[x][b[j]]);
        gf value = 0;
        for (int j = k - 1; j >= 0; j--)
            value = static_cast<gf>(t.mul[value][x] ^ b[j]);
        const gf scale = t.inv[value];
        for (int j = 0; j < k; j++)
            src[j * k + row] = t.mul[scale][b[j]];
    }
}

void _invert_mat(gf* src, int k)
{
    const FecTables& t = FecInitTables();
    int indxc[kMaxBlocks];
    int indxr[kMaxBlocks];
    int ipiv[kMaxBlocks] = {};
    gf id_row[kMaxBlocks] = {};

    for (int col = 0; col < k; col++) {
        int irow = -1;
        int icol = -1;
        if (ipiv[col] == 0 && src[col * k + col] != 0) {
            irow = col;
            icol = col;
        } else {
            for (int row = 0; row < k && irow < 0; row++) {
                if (ipiv[row] == 1)
                    continue;
                for (int ix = 0; ix < k; ix++) {
                    if (ipiv[ix] == 0) {
                        if (src[row * k + ix] != 0) {
                            irow = row;
                            icol = ix;
                            break;
                        }
                    } else {
                        FEC_ASSERT(ipiv[ix] <= 1, "ipiv[ix] <= 1");
                    }
                }
            }
        }
        FEC_ASSERT(icol >= 0, "c != 0");
        ipiv[icol]++;
        if (irow != icol)
            swapRows(src, k, irow, icol);
        indxr[col] = irow;
        indxc[col] = icol;

        gf* pivot_row = src + icol * k;
        gf c = pivot_row[icol];
        if (c != 1) {
            c = t.inv[c];
            pivot_row[icol] = 1;
            for (int ix = 0; ix < k; ix++)
                pivot_row[ix] = t.mul[c][pivot_row[ix]];
        }
        // Take the pivot column out of every other row, unless the pivot row is a unit row
        // (which would change nothing).
        id_row[icol] = 1;
        if (std::memcmp(pivot_row, id_row, k) != 0) {
            for (int row = 0; row < k; row++) {
                if (row == icol)
                    continue;
                gf* p = src + row * k;
                c = p[icol];
                p[icol] = 0;
                if (c != 0)
                    addmul(p, pivot_row, c, k);
            }
        }
        id_row[icol] = 0;
    }
    for (int col = k - 1; col >= 0; col--) {
        if (indxr[col] == indxc[col])
            continue;
        for (int row = 0; row < k; row++) {
            gf* p = src + row * k;
            const gf tmp = p[indxr[col]];
            p[indxr[col]] = p[indxc[col]];
            p[indxc[col]] = tmp;
        }
    }
}

fec_t* fec_new(unsigned short k, unsigned short n)
{
    FEC_ASSERT(k >= 1, "k >= 1");
    FEC_ASSERT(n >= 1, "n >= 1");
    FEC_ASSERT(n <= 256, "n <= 256");
    FEC_ASSERT(k <= n, "k <= n");
    const FecTables& t = FecInitTables();

    fec_t* code = static_cast<fec_t*>(std::malloc(sizeof(fec_t)));
    gf* matrix = static_cast<gf*>(std::malloc(size_t(n) * k));
    gf* work = static_cast<gf*>(std::malloc(size_t(n) * k));
    if (code == nullptr || matrix == nullptr || work == nullptr) {
        std::free(work);
        std::free(matrix);
        std::free(code);
        return nullptr;
    }

    // The Vandermonde matrix of the points 0, 1, a, a^2, ..., a^(n-2) (with 0^0 = 1).
    std::memset(work, 0, size_t(n) * k);
    work[0] = 1;
    for (int row = 1; row < n; row++) {
        for (int col = 0; col < k; col++)
            work[row * k + col] = t.exp[((row - 1) * col) % 255];
    }
    // Parity rows: the lower rows times the inverse of the top, so that the top becomes the
    // identity and data blocks are sent as they are.
    _invert_vdm(work, k);
    for (int row = k; row < n; row++) {
        for (int col = 0; col < k; col++) {
            gf sum = 0;
            for (int i = 0; i < k; i++)
                sum ^= t.mul[work[row * k + i]][work[i * k + col]];
            matrix[row * k + col] = sum;
        }
    }
    std::memset(matrix, 0, size_t(k) * k);
    for (int i = 0; i < k; i++)
        matrix[i * k + i] = 1;
    std::free(work);

    code->k = k;
    code->n = n;
    code->enc_matrix = matrix;
    code->magic = static_cast<uint32_t>(((FEC_MAGIC ^ k) ^ n) ^ (unsigned long)matrix);
    return code;
}

void fec_free(fec_t* p)
{
    FEC_ASSERT(p != nullptr && p->magic == static_cast<uint32_t>(((FEC_MAGIC ^ p->k) ^ p->n) ^
                                                                 (unsigned long)(p->enc_matrix)),
               "p != NULL && p->magic == (((FEC_MAGIC ^ p->k) ^ p->n) ^ (unsigned long) "
               "(p->enc_matrix))");
    std::free(p->enc_matrix);
    std::free(p);
}

void build_decode_matrix_into_space(const fec_t* code, const unsigned* index, int k, gf* matrix)
{
    for (int row = 0; row < k; row++) {
        FEC_ASSERT((index[row] >= code->k) || (index[row] == unsigned(row)),
                   "(index[row] >= code->k) || (index[row] == row)");
        FEC_ASSERT(index[row] < code->n, "index[row] < code->n");
        gf* p = matrix + row * k;
        if (index[row] < code->k) {
            std::memset(p, 0, k);
            p[row] = 1;
        } else {
            std::memcpy(p, code->enc_matrix + index[row] * k, k);
        }
    }
    _invert_mat(matrix, k);
}

void fec_encode_on(const FecGfPath& path, const fec_t* code, const gf* const* src, gf* const* fecs,
                   size_t sz)
{
    const int k = code->k;
    if (code->n > k)
        computeRows(path, src, k, fecs, code->n - k, code->enc_matrix + k * k, sz);
}

void fec_decode_on(const FecGfPath& path, const fec_t* code, const gf* const* inpkts,
                   gf* const* outpkts, const unsigned* index, size_t sz)
{
    const int k = code->k;
    gf m_dec[kMaxBlocks * kMaxBlocks];
    build_decode_matrix_into_space(code, index, k, m_dec);
    // The rows of the missing data blocks, in order, become the coefficients of the outputs.
    int outputs = 0;
    for (int row = 0; row < k; row++) {
        if (index[row] < code->k)
            continue;
        if (outputs != row)
            std::memcpy(m_dec + outputs * k, m_dec + row * k, k);
        outputs++;
    }
    if (outputs > 0)
        computeRows(path, inpkts, k, outpkts, outputs, m_dec, sz);
}

void fec_encode(const fec_t* code, const gf* const* src, gf* const* fecs, size_t sz)
{
    fec_encode_on(fec_gf_best(), code, src, fecs, sz);
}

void fec_decode(const fec_t* code, const gf* const* inpkts, gf* const* outpkts,
                const unsigned* index, size_t sz)
{
    fec_decode_on(fec_gf_best(), code, inpkts, outpkts, index, sz);
}
