/*
 * Checks an erasure code against slow arithmetic of the tests' own: gfMul carries an inversion, a
 * matrix product and a parity computation, and the code's tables, matrices and parity blocks must
 * equal what these give. Tests of tables and matrices come first, then preconditions that must
 * abort the process, then the cases that run once for each entry of fec_gf_paths. In those, random
 * data is encoded into a full set of n blocks, some are withheld, and the lost data must come back
 * from k of them. Random generators have fixed seeds, so a failing case can be repeated.
 */
#include "fec.h"
#include "fec_gf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Emulation.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef VX_HAVE_ISAL
#include <isa-l/erasure_code.h>
#endif

// A way of computing shows as its name in test names and messages.
void PrintTo(const FecGfPath& path, std::ostream* out)
{
    *out << path.name;
}

namespace {

using Bytes = std::vector<gf>;

// GF(2^8) with the polynomial 0x11D, computed bit by bit: the tests' own arithmetic, independent
// of the code's tables.
gf gfMul(gf a, gf b)
{
    unsigned product = 0;
    unsigned shifted = a;
    // Adds up a times each set bit of b, where adding is XOR. A shift can set bit 8, so the next
    // round reduces before it uses the value: for 0x80 times 2 the first round adds nothing, the
    // shift gives 0x100, and the second round reduces it to 0x1D and adds that.
    for (; b != 0; b >>= 1, shifted <<= 1) {
        if (shifted & 0x100)
            shifted ^= 0x11D;
        if (b & 1)
            product ^= shifted;
    }
    return static_cast<gf>(product);
}

// Nonzero elements satisfy a^255 = 1, which makes a^254 the inverse. Zero gives 0, the same value
// the code's table must hold for it.
gf gfInv(gf a)
{
    gf result = 1;
    for (int i = 0; i < 254; i++)  // a^254 = a^-1
        result = gfMul(result, a);
    return result;
}

// Gauss-Jordan inversion of a k x k matrix; false when it is singular.
bool invertNaive(Bytes& m, int k)
{
    // Starts as the identity and goes through every row operation applied to m, so it holds the
    // inverse once m has been reduced to the identity.
    Bytes inverse(size_t(k) * k, 0);
    for (int i = 0; i < k; i++)
        inverse[i * k + i] = 1;
    for (int col = 0; col < k; col++) {
        // The search starts at the diagonal because the rows above already hold the pivots of
        // earlier columns and must stay where they are.
        int pivot = col;
        while (pivot < k && m[pivot * k + col] == 0)
            pivot++;
        // No row is left with a usable entry in this column. m stays partly reduced in that case,
        // so a caller that still needs the matrix has to pass a copy.
        if (pivot == k)
            return false;
        for (int c = 0; c < k; c++) {
            std::swap(m[pivot * k + c], m[col * k + c]);
            std::swap(inverse[pivot * k + c], inverse[col * k + c]);
        }
        // Taken before the loop, which turns this very entry into 1 at c == col; reading it inside
        // the loop would scale the remaining columns by the wrong value.
        const gf scale = gfInv(m[col * k + col]);
        for (int c = 0; c < k; c++) {
            m[col * k + c] = gfMul(m[col * k + c], scale);
            inverse[col * k + c] = gfMul(inverse[col * k + c], scale);
        }
        for (int row = 0; row < k; row++) {
            // Copied for the same reason as the scale: the elimination sets this entry to 0 when
            // it reaches c == col, while the later columns still need the factor.
            const gf factor = m[row * k + col];
            if (row == col || factor == 0)
                continue;
            for (int c = 0; c < k; c++) {
                m[row * k + c] ^= gfMul(factor, m[col * k + c]);
                inverse[row * k + c] ^= gfMul(factor, inverse[col * k + c]);
            }
        }
    }
    m = inverse;
    return true;
}

// Multiplies a (rows x inner) by b (inner x cols), both stored row by row. The sum of the products
// is an XOR, so the result has to start at zero.
Bytes multiply(const Bytes& a, const Bytes& b, int rows, int inner, int cols)
{
    Bytes product(size_t(rows) * cols, 0);
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            for (int i = 0; i < inner; i++)
                product[r * cols + c] ^= gfMul(a[r * inner + i], b[i * cols + c]);
        }
    }
    return product;
}

Bytes identity(int k)
{
    Bytes m(size_t(k) * k, 0);
    for (int i = 0; i < k; i++)
        m[i * k + i] = 1;
    return m;
}

Bytes randomBytes(size_t length, std::mt19937& random)
{
    Bytes bytes(length);
    for (gf& byte : bytes)
        byte = static_cast<gf>(random());
    return bytes;
}

// Owns the object from fec_new and frees it at the end of the scope. Copying is deleted because
// two owners would free the same object twice.
struct Code {
    Code(unsigned short k, unsigned short n) : code(fec_new(k, n)) {}
    ~Code() { fec_free(code); }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;

    int k() const { return code->k; }
    int n() const { return code->n; }
    // The matrix has n rows of k coefficients, one row per block number: the first k rows
    // reproduce the data, the others make parity.
    Bytes matrix() const { return Bytes(code->enc_matrix, code->enc_matrix + k() * n()); }

    fec_t* code;
};

// count blocks of length bytes, each at its own distance from a 64-byte boundary (0 for the
// first when aligned, odd ones after it otherwise), with a guard zone after each that must stay
// untouched.
class Blocks {
public:
    Blocks(int count, size_t length, bool aligned = false) : m_length(length)
    {
        for (int i = 0; i < count; i++) {
            // Unaligned blocks 0, 1 and 2 start 1, 8 and 15 bytes past a boundary. The remainder
            // keeps the distance at 60 or less.
            const size_t misalign = aligned ? 0 : (1 + 7 * size_t(i)) % 61;
            // The extra 64 bytes cover the step to the boundary, which takes at most 63. The whole
            // buffer begins as guard bytes, so the zone after the block needs no separate fill.
            m_storage.emplace_back(misalign + length + kGuard + 64, kGuardByte);
            gf* base = m_storage.back().data();
            // An address with remainder 16 moves up by 48. The outer remainder turns a step of 64
            // into 0 for an address that is already aligned.
            gf* aligned64 = base + (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
            // The pointer stays valid when m_storage grows or the whole object is moved, since
            // moving a vector hands over its heap buffer without relocating the bytes.
            m_blocks.push_back(aligned64 + misalign);
            m_const.push_back(m_blocks.back());
        }
    }

    gf* const* out() { return m_blocks.data(); }
    const gf* const* in() const { return m_const.data(); }
    gf* operator[](int i) { return m_blocks[i]; }
    Bytes block(int i) const { return Bytes(m_blocks[i], m_blocks[i] + m_length); }
    // Copies exactly m_length bytes, so the given vector must hold at least that many.
    void fill(int i, const Bytes& bytes) { std::memcpy(m_blocks[i], bytes.data(), m_length); }
    bool guardsIntact() const
    {
        for (gf* block : m_blocks) {
            // The zone begins right at the block's length, not at a rounded-up width, so a vector
            // store that runs even one byte past an odd length shows up.
            for (size_t i = 0; i < kGuard; i++) {
                if (block[m_length + i] != kGuardByte)
                    return false;
            }
        }
        return true;
    }

private:
    static constexpr size_t kGuard = 64;
    static constexpr gf kGuardByte = 0xA5;
    size_t m_length;
    std::vector<Bytes> m_storage;
    std::vector<gf*> m_blocks;
    std::vector<const gf*> m_const;
};

// Parity computed byte by byte from the matrix, with the tests' own arithmetic.
std::vector<Bytes> naiveParity(const Code& code, const std::vector<Bytes>& data)
{
    // Expects k data blocks of equal length, since the length is taken from the first one. Entry i
    // of the result belongs to block number k + i.
    const int k = code.k();
    const size_t length = data[0].size();
    std::vector<Bytes> parity;
    for (int row = k; row < code.n(); row++) {
        Bytes block(length, 0);
        for (int j = 0; j < k; j++) {
            const gf c = code.code->enc_matrix[row * k + j];
            for (size_t b = 0; b < length; b++)
                block[b] ^= gfMul(c, data[j][b]);
        }
        parity.push_back(block);
    }
    return parity;
}

std::vector<Bytes> randomBlocks(int count, size_t length, std::mt19937& random)
{
    std::vector<Bytes> blocks;
    for (int i = 0; i < count; i++)
        blocks.push_back(randomBytes(length, random));
    return blocks;
}

// Runs the statement twice, each time in a child process that has to die: once to find the source
// file in the message, once to find the condition. The condition is matched as plain text because
// it contains parentheses and other characters that a regular expression would interpret.
void expectDeath(const std::function<void()>& statement, const std::string& assertion)
{
    // The threadsafe style runs the test program anew, which the kernel cannot do for a program
    // of an emulated build; there the child is forked instead.
    GTEST_FLAG_SET(death_test_style, vxtest::underEmulation() ? "fast" : "threadsafe");
    EXPECT_DEATH(statement(), testing::HasSubstr("fec.cxx:"));
    EXPECT_DEATH(statement(), testing::HasSubstr("Assertion `" + assertion + "' failed"));
}

// ---- the field and its tables

TEST(FecTables, HoldTheFieldsKnownValues)
{
    const FecTables& t = FecInitTables();
    // 2^8 is 0x100, which reduces with 0x11D to 0x1D.
    EXPECT_EQ(t.exp[8], 0x1D);
    EXPECT_EQ(t.exp[255], 1);
    EXPECT_EQ(t.log[2], 1);
    // Zero has no logarithm. The real ones run from 0 to 254, so 255 cannot be confused with any
    // of them.
    EXPECT_EQ(t.log[0], 255);
    EXPECT_EQ(t.inv[0], 0);
    // 2 times 0x8E is 0x11C, and XOR with 0x11D leaves 1.
    EXPECT_EQ(t.inv[2], 0x8E);
    EXPECT_EQ(t.mul[2][0x80], 0x1D);
}

TEST(FecTables, AreThoseOfThePolynomial)
{
    const FecTables& t = FecInitTables();
    gf power = 1;
    // The powers of 2 repeat after 255 steps and the table must hold two full rounds. The sum of
    // two logarithms, at most 254 + 254 = 508, is then a valid index without a reduction.
    for (int i = 0; i < 255; i++, power = gfMul(power, 2)) {
        ASSERT_EQ(t.exp[i], power) << i;
        ASSERT_EQ(t.exp[255 + i], power) << i;
        ASSERT_EQ(t.log[power], i) << int(power);
    }
    for (int a = 0; a < 256; a++) {
        if (a > 0) {
            ASSERT_EQ(gfMul(static_cast<gf>(a), t.inv[a]), 1) << a;
        }
        for (int b = 0; b < 256; b++)
            ASSERT_EQ(t.mul[a][b], gfMul(static_cast<gf>(a), static_cast<gf>(b))) << a << "*" << b;
        // Multiplication distributes over XOR, so a product splits into those of the low and the
        // high four bits. For x = 0x53 these are entry 3 and entry 16 + 5 = 21.
        for (int x = 0; x < 256; x++)
            ASSERT_EQ(t.nibble[a][x & 15] ^ t.nibble[a][16 + (x >> 4)], t.mul[a][x])
                << a << "*" << x;
    }
}

// ---- the encoding matrix and the inversions

struct Shape {
    // k counts the data blocks and n all blocks, so the code has n - k parity blocks.
    unsigned short k;
    unsigned short n;
};

std::string shapeName(const testing::TestParamInfo<Shape>& info)
{
    // Test names may hold only letters, digits and underscores and must differ within the suite,
    // so the shape is spelled as in k8_n20.
    return "k" + std::to_string(info.param.k) + "_n" + std::to_string(info.param.n);
}

void PrintTo(const Shape& shape, std::ostream* out)
{
    *out << "k " << shape.k << ", n " << shape.n;
}

class FecMatrix : public testing::TestWithParam<Shape> {};

TEST_P(FecMatrix, IsTheVandermondeMatrixTimesTheInverseOfItsTop)
{
    const int k = GetParam().k;
    const int n = GetParam().n;
    Bytes vandermonde(size_t(n) * k, 0);
    // Row 0 belongs to the point 0, whose powers are 1, 0, 0 and so on. The loop below starts at
    // row 1 for that reason.
    vandermonde[0] = 1;
    for (int row = 1; row < n; row++) {
        // Row r uses the point 2^(r-1): row 1 is all ones, row 2 is 1, 2, 4 and so on. Up to 256
        // rows the points are all different, which is what makes the top square invertible.
        gf point = 1;
        for (int i = 1; i < row; i++)
            point = gfMul(point, 2);
        gf value = 1;
        for (int col = 0; col < k; col++, value = gfMul(value, point))
            vandermonde[row * k + col] = value;
    }
    Bytes top(vandermonde.begin(), vandermonde.begin() + k * k);
    ASSERT_TRUE(invertNaive(top, k));

    Code code(GetParam().k, GetParam().n);
    ASSERT_NE(code.code, nullptr);
    EXPECT_EQ(code.matrix(), multiply(vandermonde, top, n, k, k));
    // Multiplying by the inverse of the top turns the first k rows into the identity, so data
    // blocks are themselves part of the code and only the other rows need computing.
    EXPECT_EQ(Bytes(code.code->enc_matrix, code.code->enc_matrix + k * k), identity(k));
}

// Includes codes without parity (k equal to n), a single data block, and 256 rows, where every
// element of the field serves as a point.
INSTANTIATE_TEST_SUITE_P(Shapes, FecMatrix,
                         testing::Values(Shape{8, 20}, Shape{1, 1}, Shape{1, 5}, Shape{3, 3},
                                         Shape{2, 17}, Shape{16, 32}, Shape{100, 256},
                                         Shape{256, 256}),
                         shapeName);

TEST(FecInvert, VandermondeOfOneBlockStaysOne)
{
    gf matrix = 1;
    _invert_vdm(&matrix, 1);
    EXPECT_EQ(matrix, 1);
}

TEST(FecInvert, GeneralMatricesTimesTheirInverseAreTheIdentity)
{
    std::mt19937 random(7);
    for (int k : {1, 2, 3, 8, 20, 64}) {
        for (int round = 0; round < 5; round++) {
            Bytes m = randomBytes(size_t(k) * k, random);
            // A 1 x 1 matrix is left out because a zero diagonal would make it singular.
            if (round == 0 && k > 1) {
                for (int i = 0; i < k; i++)  // no usable diagonal: every pivot is searched for
                    m[i * k + i] = 0;
            }
            // Both inversions work in place, and m itself is still needed for the product at the
            // end.
            Bytes naive = m;
            // Singular matrices are skipped because _invert_mat ends the program on them, as the
            // next test demands.
            if (!invertNaive(naive, k))
                continue;
            Bytes inverse = m;
            _invert_mat(inverse.data(), k);
            EXPECT_EQ(inverse, naive) << "k " << k << ", round " << round;
            EXPECT_EQ(multiply(m, inverse, k, k, k), identity(k)) << "k " << k;
        }
    }
}

TEST(FecInvert, SingularMatrixStopsTheProgram)
{
    expectDeath(
        [] {
            // The determinant is 1*4 XOR 2*2 = 0. Clearing the first column leaves the second row
            // all zero, so no pivot can be found for it.
            gf m[4] = {1, 2, 2, 4};  // the second row is 2 times the first
            _invert_mat(m, 2);
        },
        "c != 0");
}

// ---- preconditions

struct Refusal {
    const char* name;
    unsigned short k;
    unsigned short n;
    // The condition as the assertion prints it, character for character, so rewording the check in
    // the code means changing this text too.
    const char* assertion;
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << "k " << refusal.k << ", n " << refusal.n;
}

class FecNewRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(FecNewRefuses, StopsTheProgramNamingTheCondition)
{
    const Refusal refusal = GetParam();
    expectDeath([refusal] { fec_new(refusal.k, refusal.n); }, refusal.assertion);
}

// With k = 1 and n = 0 both "n >= 1" and "k <= n" are broken. Expecting the first one fixes the
// order in which fec_new checks them.
INSTANTIATE_TEST_SUITE_P(Shapes, FecNewRefuses,
                         testing::Values(Refusal{"NoDataBlock", 0, 20, "k >= 1"},
                                         Refusal{"NoBlock", 1, 0, "n >= 1"},
                                         Refusal{"TooManyBlocks", 8, 257, "n <= 256"},
                                         Refusal{"MoreDataThanBlocks", 9, 8, "k <= n"}),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

TEST(FecFree, StopsTheProgramForAForeignObject)
{
    const char* assertion =
        "p != NULL && p->magic == (((FEC_MAGIC ^ p->k) ^ p->n) ^ (unsigned long) "
        "(p->enc_matrix))";
    expectDeath(
        [] {
            fec_t* code = fec_new(8, 20);
            // The expected value of magic depends on k, n and the matrix address, so one flipped
            // bit is enough to break the match.
            code->magic ^= 1;
            fec_free(code);
        },
        assertion);
    // A null pointer fails the first half of the same condition, hence the same text.
    expectDeath([] { fec_free(nullptr); }, assertion);
}

// Decodes 16-byte blocks of a code (8, 20) received with these numbers.
void decodeNumbered(const std::vector<unsigned>& index)
{
    // The blocks can stay zero because only the numbers matter here. The code is not freed: the
    // callers run this in a child process that has to end inside fec_decode.
    fec_t* code = fec_new(8, 20);
    gf blocks[8][16] = {};
    const gf* in[8];
    gf* out[8];
    for (int i = 0; i < 8; i++) {
        in[i] = blocks[i];
        out[i] = blocks[i];
    }
    fec_decode(code, in, out, index.data(), 16);
}

TEST(FecDecode, StopsTheProgramForABlockOutOfPlace)
{
    // data block 3 at position 2
    expectDeath(
        [] {
            // Number 3 is below k = 8 but differs from its position 2, so both halves of the
            // condition are false. Numbers of 8 and above may stand at any position.
            decodeNumbered({0, 1, 3, 3, 4, 5, 6, 7});
        },
        "(index[row] >= code->k) || (index[row] == row)");
}

TEST(FecDecode, StopsTheProgramForABlockNumberBeyondTheCode)
{
    // The blocks of this code are numbered 0 to 19, so 20 is the first number outside it.
    expectDeath([] { decodeNumbered({0, 1, 20, 3, 4, 5, 6, 7}); }, "index[row] < code->n");
}

// ---- every way of computing, on the same cases

std::vector<FecGfPath> availablePaths()
{
    // The list is read when the parameterized tests are registered, so which tests exist depends
    // on the ways this machine offers.
    size_t count = 0;
    const FecGfPath* paths = fec_gf_paths(&count);
    return std::vector<FecGfPath>(paths, paths + count);
}

std::string pathName(const testing::TestParamInfo<FecGfPath>& info)
{
    // Becomes part of the test's name, so a way's name has to keep to letters, digits and
    // underscores.
    return info.param.name;
}

class FecPath : public testing::TestWithParam<FecGfPath> {
protected:
    const FecGfPath& path() const { return GetParam(); }

    // Encodes data on this way into new parity blocks (unaligned unless told otherwise).
    Blocks encode(const Code& code, const std::vector<Bytes>& data, bool aligned = false) const
    {
        // The data is copied into Blocks so that the sources, too, start at the chosen distance
        // from a boundary.
        Blocks in(code.k(), data[0].size(), aligned);
        for (int j = 0; j < code.k(); j++)
            in.fill(j, data[j]);
        Blocks parity(code.n() - code.k(), data[0].size(), aligned);
        fec_encode_on(path(), code.code, in.in(), parity.out(), data[0].size());
        // An ASSERT cannot stand here because it returns without a value, which a function with a
        // result does not allow.
        EXPECT_TRUE(parity.guardsIntact());
        return parity;
    }

    // Decodes from the received blocks (numbers in increasing order, k of them) placed as the
    // receiver places them: data blocks at their own positions, the parity blocks in the holes.
    // Expects every missing data block back.
    void expectRebuilt(const Code& code, const std::vector<Bytes>& blocks,
                       const std::vector<unsigned>& received)
    {
        const int k = code.k();
        const size_t length = blocks[0].size();
        std::vector<unsigned> index(k, 0);
        std::vector<const gf*> in(k, nullptr);
        std::vector<unsigned> parity;
        for (unsigned number : received) {
            // With k = 8 and blocks 0, 1, 3, 4, 6, 7, 18 and 19 received, positions 2 and 5 stay
            // empty and the parity list is 18, 19. Taken from the back, 19 goes to position 2 and
            // 18 to position 5.
            if (number < unsigned(k)) {
                index[number] = number;
                in[number] = blocks[number].data();
            } else {
                parity.push_back(number);
            }
        }
        std::vector<int> holes;
        for (int r = 0; r < k; r++) {
            if (in[r] == nullptr) {
                holes.push_back(r);
                // Exactly k different numbers came in, so there are as many parity blocks as holes
                // and the list cannot run empty here.
                index[r] = parity.back();
                in[r] = blocks[parity.back()].data();
                parity.pop_back();
            }
        }
        // The decoder gets one output block per hole, not k of them, filled in the order of the
        // positions.
        Blocks out(static_cast<int>(holes.size()), length);
        fec_decode_on(path(), code.code, in.data(), out.out(), index.data(), length);
        // A failed ASSERT leaves only this helper, so callers that loop over many cases ask
        // HasFatalFailure to stop.
        for (size_t i = 0; i < holes.size(); i++)
            ASSERT_EQ(out.block(static_cast<int>(i)), blocks[holes[i]])
                << "data block " << holes[i];
        ASSERT_TRUE(out.guardsIntact());
    }

    // All n blocks of the code for random data.
    std::vector<Bytes> codeword(const Code& code, size_t length, std::mt19937& random) const
    {
        // Parity is appended after the data, which makes the index in the vector equal to the
        // block number.
        std::vector<Bytes> blocks = randomBlocks(code.k(), length, random);
        Blocks parity = encode(code, blocks);
        for (int i = 0; i < code.n() - code.k(); i++)
            blocks.push_back(parity.block(i));
        return blocks;
    }
};

// Lengths around each vector width and the stretch of 8192 bytes, and the link's fragment sizes.
const size_t kLengths[] = {1,  2,  15, 16,   17,   31,   32,   33,   47,   63,   64,
                           65, 95, 97, 1534, 2312, 8191, 8192, 8193, 8207, 8223, 16421};

TEST_P(FecPath, ParityIsTheMatrixProductByteByByte)
{
    std::mt19937 random(1);
    Code code(8, 20);
    for (size_t length : kLengths) {
        for (bool aligned : {true, false}) {
            SCOPED_TRACE("length " + std::to_string(length) + (aligned ? " aligned" : ""));
            const std::vector<Bytes> data = randomBlocks(8, length, random);
            const std::vector<Bytes> expected = naiveParity(code, data);
            Blocks parity = encode(code, data, aligned);
            for (int i = 0; i < 12; i++)
                ASSERT_EQ(parity.block(i), expected[i]) << "parity block " << i;
        }
    }
}

TEST_P(FecPath, ParityIsIsalsWithTheSameMatrix)
{
#ifndef VX_HAVE_ISAL
    GTEST_SKIP() << "ISA-L is not built for this CPU";
#else
    std::mt19937 random(2);
    Code code(8, 20);
    // ISA-L expands each coefficient into 32 bytes, here for 12 parity rows of 8.
    std::vector<gf> tables(32 * 8 * 12);
    // Starts after the 8 identity rows, 64 bytes in, because ISA-L is to compute only the parity
    // rows.
    ec_init_tables(8, 12, code.code->enc_matrix + 8 * 8, tables.data());
    for (size_t length : kLengths) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::vector<Bytes> data = randomBlocks(8, length, random);
        std::vector<Bytes> expected(12, Bytes(length));
        std::vector<gf*> in, out;
        for (Bytes& block : data)
            in.push_back(block.data());
        for (Bytes& block : expected)
            out.push_back(block.data());
        ec_encode_data(static_cast<int>(length), 8, 12, tables.data(), in.data(), out.data());
        Blocks parity = encode(code, data);
        for (int i = 0; i < 12; i++)
            ASSERT_EQ(parity.block(i), expected[i]) << "parity block " << i;
    }
#endif
}

// Every choice of 8 received blocks out of 20 (125,970 of them) rebuilds the data: every such
// decoding matrix inverts. Blocks of 37 bytes take every vector way through whole vectors and a
// moved-back last one.
TEST_P(FecPath, EveryEightOfTwentyBlocksRebuildTheData)
{
    std::mt19937 random(3);
    Code code(8, 20);
    const std::vector<Bytes> blocks = codeword(code, 37, random);
    int patterns = 0;
    for (unsigned set = 0xFF; set < (1u << 20);) {
        std::vector<unsigned> received;
        // Numbers are taken from the lowest bit up, which gives the increasing order that
        // expectRebuilt asks for.
        for (unsigned number = 0; number < 20; number++) {
            if (set & (1u << number))
                received.push_back(number);
        }
        expectRebuilt(code, blocks, received);
        if (HasFatalFailure())
            return;
        patterns++;
        // The next larger number with 8 bits set.
        const unsigned lowest = set & -set;
        // Adding the lowest set bit carries through the run of ones above it, and the next line
        // puts the lost ones back at the bottom. From 0xFF the sum is 0x100, the changed bits are
        // 0x1FF, shifted by two 0x7F, and the result 0x17F has 8 bits again.
        const unsigned ripple = set + lowest;
        set = ripple | (((set ^ ripple) >> 2) / lowest);
    }
    EXPECT_EQ(patterns, 125970);
}

TEST_P(FecPath, LosingAllDataRebuildsItFromTheLastEightParityBlocks)
{
    std::mt19937 random(4);
    Code code(8, 20);
    for (size_t length : {size_t(1534), size_t(2312), size_t(8193)}) {
        const std::vector<Bytes> blocks = codeword(code, length, random);
        // No row of the identity takes part in this decoding. The blocks land in reverse, 19 at
        // position 0 down to 12 at position 7.
        expectRebuilt(code, blocks, {12, 13, 14, 15, 16, 17, 18, 19});
    }
}

TEST_P(FecPath, TwoLostDataBlocksComeBackInOrderOfTheirPositions)
{
    std::mt19937 random(5);
    Code code(8, 20);
    const std::vector<Bytes> blocks = codeword(code, 1534, random);
    const gf* in[8];
    // The parity numbers stand in falling order, 19 before 18, to show that the outputs follow the
    // positions 2 and 5 and not the numbers used to fill them.
    const unsigned index[8] = {0, 1, 19, 3, 4, 18, 6, 7};
    for (int r = 0; r < 8; r++)
        in[r] = blocks[index[r]].data();
    Blocks out(2, 1534);
    fec_decode_on(path(), code.code, in, out.out(), index, 1534);
    EXPECT_EQ(out.block(0), blocks[2]);
    EXPECT_EQ(out.block(1), blocks[5]);
}

TEST_P(FecPath, AllDataPresentWritesNoOutput)
{
    std::mt19937 random(6);
    Code code(8, 20);
    const std::vector<Bytes> blocks = codeword(code, 100, random);
    const gf* in[8];
    unsigned index[8];
    for (int r = 0; r < 8; r++) {
        in[r] = blocks[r].data();
        index[r] = r;
    }
    // Null instead of an array makes any attempt to fetch an output pointer crash the test, so
    // returning at all is the check.
    gf* const* noOutput = nullptr;
    fec_decode_on(path(), code.code, in, noOutput, index, 100);
}

TEST_P(FecPath, WithoutParityBlocksEncodingWritesNothing)
{
    std::mt19937 random(7);
    // With k equal to n there are no parity rows, and the null array below has to stay untouched.
    Code code(8, 8);
    const std::vector<Bytes> data = randomBlocks(8, 100, random);
    std::vector<const gf*> in;
    for (const Bytes& block : data)
        in.push_back(block.data());
    gf* const* noParity = nullptr;
    fec_encode_on(path(), code.code, in.data(), noParity, 100);
}

TEST_P(FecPath, WithOneDataBlockEveryParityBlockIsACopy)
{
    std::mt19937 random(8);
    // With k = 1 each matrix row is the single coefficient 1, the zeroth power of its point.
    Code code(1, 20);
    const std::vector<Bytes> data = randomBlocks(1, 2312, random);
    Blocks parity = encode(code, data);
    for (int i = 0; i < 19; i++)
        EXPECT_EQ(parity.block(i), data[0]) << "parity block " << i;
}

// Codes of other shapes: more rows than one pass takes, many sources, and the largest code.
TEST_P(FecPath, OtherCodesRebuildTheirDataFromAnyKBlocks)
{
    std::mt19937 random(9);
    const Shape shapes[] = {{2, 3}, {5, 9}, {3, 30}, {16, 24}, {20, 60}, {64, 128}, {200, 256}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE("k " + std::to_string(shape.k) + ", n " + std::to_string(shape.n));
        Code code(shape.k, shape.n);
        const std::vector<Bytes> blocks = codeword(code, 133, random);
        const std::vector<Bytes> data(blocks.begin(), blocks.begin() + shape.k);
        const std::vector<Bytes> expected = naiveParity(code, data);
        // Settles that the encoding is right before any decoding, so that a failure further down
        // points to the decoder.
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), blocks.begin() + shape.k));
        for (int round = 0; round < 20; round++) {
            std::vector<unsigned> numbers(shape.n);
            for (unsigned i = 0; i < shape.n; i++)
                numbers[i] = i;
            std::shuffle(numbers.begin(), numbers.end(), random);
            // Keeping the first k of a shuffled list picks k different blocks at random; sorting
            // restores the order expectRebuilt expects.
            numbers.resize(shape.k);
            std::sort(numbers.begin(), numbers.end());
            expectRebuilt(code, blocks, numbers);
            if (HasFatalFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, FecPath, testing::ValuesIn(availablePaths()), pathName);

TEST(FecPaths, TheTableWayComesFirstAndTheFastestIsChosen)
{
    const std::vector<FecGfPath> paths = availablePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_STREQ(paths.front().name, "table");
    // The list has to run from the table way to the best one, since the choice is compared with
    // its last entry.
    EXPECT_STREQ(fec_gf_best().name, paths.back().name);
    std::string names;
    for (const FecGfPath& path : paths)
        names += std::string(" ") + path.name;
    std::printf("ways of this CPU:%s\n", names.c_str());
}

// ---- threads

// The first use of the code in this process comes from many threads at once: one set of tables
// is built, and every thread encodes and decodes its own blocks correctly.
TEST(FecThreads, FirstUseFromManyThreadsAtOnce)
{
    const int kThreads = 8;
    // All buffers get their full size before a thread starts, and thread t touches only entry t of
    // each, so no lock is needed.
    std::vector<std::vector<Bytes>> data(kThreads);
    std::vector<std::vector<Bytes>> parity(kThreads, std::vector<Bytes>(12, Bytes(1534)));
    std::vector<std::vector<Bytes>> rebuilt(kThreads, std::vector<Bytes>(8, Bytes(1534)));
    std::mt19937 random(10);
    for (auto& blocks : data)
        blocks = randomBlocks(8, 1534, random);

    std::vector<std::thread> threads;
    std::vector<fec_t*> codes(kThreads, nullptr);
    for (int t = 0; t < kThreads; t++) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // shared vectors are captured by reference.
        threads.emplace_back([&, t] {
            codes[t] = fec_new(8, 20);
            const gf* in[8];
            gf* out[12];
            for (int j = 0; j < 8; j++)
                in[j] = data[t][j].data();
            for (int i = 0; i < 12; i++)
                out[i] = parity[t][i].data();
            fec_encode(codes[t], in, out, 1534);
            const unsigned index[8] = {12, 13, 14, 15, 16, 17, 18, 19};
            gf* lost[8];
            for (int i = 0; i < 8; i++) {
                // Parity begins at block 8, so entry 4 + i is block 12 + i, matching the numbers
                // in index.
                in[i] = parity[t][4 + i].data();
                lost[i] = rebuilt[t][i].data();
            }
            fec_decode(codes[t], in, lost, index, 1534);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Created only after the joins, so that within this test the threads are the first to call
    // fec_new.
    Code reference(8, 20);
    for (int t = 0; t < kThreads; t++) {
        // 160 is 8 times 20, the size of the whole matrix.
        EXPECT_EQ(Bytes(codes[t]->enc_matrix, codes[t]->enc_matrix + 160), reference.matrix());
        EXPECT_EQ(parity[t], naiveParity(reference, data[t])) << "thread " << t;
        EXPECT_EQ(rebuilt[t], data[t]) << "thread " << t;
        fec_free(codes[t]);
    }
}

}  // namespace
