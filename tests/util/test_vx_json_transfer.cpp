// The JSON converter over element tables: the layout it writes, how it reads files that differ
// from the table, and the bounds it keeps.
#include "BoxRoot.h"
#include "LogCapture.h"
#include "vx_json_transfer.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

// A small record with every kind the converter knows.
struct Sample {
    // Room for 7 characters and the NUL; the length tests below use exactly this limit.
    char name[8];
    char secret[8];
    int32_t count;
    float ratio;
    struct {
        int32_t a;
        char b[4];
    } inner;
    int32_t numbers[3];
    struct {
        int32_t x;
    } entries[2];
};

// The tables refer to the fields of m_rec, so rendering reads the record and converting writes
// into it. Each table ends with vx_elem_end(), and nested objects and arrays hang off m_table
// through their own descriptors.
class JsonTransfer : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears the bytes behind the NUL of the texts too, because some tests compare whole
        // records with memcmp().
        memset(&m_rec, 0, sizeof(m_rec));
        strcpy(m_rec.name, "box");
        strcpy(m_rec.secret, "s3cret");
        m_rec.count = 7;
        // 0.5 is exact in binary, so it prints as 0.5 and reads back to the same bits.
        m_rec.ratio = 0.5f;
        m_rec.inner.a = -3;
        strcpy(m_rec.inner.b, "ok");
        m_rec.numbers[0] = 1;
        m_rec.numbers[1] = 2;
        m_rec.numbers[2] = 3;
        m_rec.entries[0].x = 10;
        m_rec.entries[1].x = 11;
    }

    Sample m_rec;
    vx_param_elem_t m_innerTable[3] = {vx_elem_int("a", m_rec.inner.a),
                                       vx_elem_string("b", m_rec.inner.b), vx_elem_end()};
    // Kind, element count and data. For plain numbers the data is the C array itself.
    vx_param_array_t m_numbers = {VX_PARAM_KIND_INT, 3, m_rec.numbers};
    // Objects in an array need a table per element, since each entry's x lies at its own address.
    vx_param_elem_t m_entryTables[2][2] = {{vx_elem_int("x", m_rec.entries[0].x), vx_elem_end()},
                                           {vx_elem_int("x", m_rec.entries[1].x), vx_elem_end()}};
    const vx_param_elem_t* m_entryElems[2] = {m_entryTables[0], m_entryTables[1]};
    // For an array of objects the data is a list of table pointers and not the records themselves.
    vx_param_array_t m_entries = {VX_PARAM_KIND_OBJECT, 2, m_entryElems};
    // The order here is the order of the members in the written text; reading goes by name.
    vx_param_elem_t m_table[8] = {
        vx_elem_string("name", m_rec.name),    vx_elem_secret("secret", m_rec.secret),
        vx_elem_int("count", m_rec.count),     vx_elem_float("ratio", m_rec.ratio),
        vx_elem_object("inner", m_innerTable), vx_elem_array("numbers", m_numbers),
        vx_elem_array("entries", m_entries),   vx_elem_end(),
    };
    vxtest::BoxRoot m_box;
};

// The exact layout: two blanks per level, no blank after the colon, one array element per line and
// no line end after the last brace.
const char* const kSampleJson =
    "{\n"
    "  \"name\":\"box\",\n"
    "  \"secret\":\"s3cret\",\n"
    "  \"count\":7,\n"
    "  \"ratio\":0.5,\n"
    "  \"inner\":{\n"
    "    \"a\":-3,\n"
    "    \"b\":\"ok\"\n"
    "  },\n"
    "  \"numbers\":[\n"
    "    1,\n"
    "    2,\n"
    "    3\n"
    "  ],\n"
    "  \"entries\":[\n"
    "    {\n"
    "      \"x\":10\n"
    "    },\n"
    "    {\n"
    "      \"x\":11\n"
    "    }\n"
    "  ]\n"
    "}";

TEST_F(JsonTransfer, WritesPrettyDocumentInTableOrder)
{
    std::string text;
    ASSERT_EQ(vx_struct_to_json_text(m_table, &text), 0);
    EXPECT_EQ(text, kSampleJson);

    // The file must hold the same bytes as the text rendering, with no line end added.
    ASSERT_EQ(vx_struct_transfer_to_json_file(m_table, "/tmp/cfgfs/param/sample.json"), 0);
    EXPECT_EQ(m_box.readFile("/tmp/cfgfs/param/sample.json"), kSampleJson);
    struct stat info;
    EXPECT_NE(stat(m_box.path("/tmp/cfgfs/param/sample.json.tmp").c_str(), &info), 0)
        << "no temporary left";
}

TEST_F(JsonTransfer, WriterCallbackGetsTextLengthAndPath)
{
    // The lambda captures nothing, so it can be passed as a plain function pointer; static
    // variables are how it hands its arguments back to the test.
    static std::string seen;
    static size_t seenLength;
    static std::string seenPath;
    auto writer = [](const char* json, size_t length, const char* path) {
        seen = json;
        seenLength = length;
        seenPath = path;
        return 0;
    };
    ASSERT_EQ(vx_struct_transfer_to_json(m_table, writer, "/x.json"), 0);
    EXPECT_EQ(seen, kSampleJson);
    EXPECT_EQ(seenLength, strlen(kSampleJson));
    EXPECT_EQ(seenPath, "/x.json");
    // A failing writer makes the whole transfer fail: its -1 comes back to the caller.
    EXPECT_EQ(vx_struct_transfer_to_json(
                  m_table, [](const char*, size_t, const char*) { return -1; }, "/x"),
              -1);
}

TEST_F(JsonTransfer, ReadsBackWhatItWrote)
{
    Sample written = m_rec;
    // Wiped first, so that a field the converter fails to fill shows up as zero in the comparison.
    memset(&m_rec, 0, sizeof(m_rec));
    ASSERT_EQ(vx_json_transfer_to_struct(kSampleJson, m_table), 0);
    // Compares the padding of the texts as well. It holds because both records started from zeroed
    // memory and the converter leaves no stray bytes behind the NUL.
    EXPECT_EQ(memcmp(&m_rec, &written, sizeof(m_rec)), 0);
}

TEST_F(JsonTransfer, ReorderedAndPartialDocumentsConvertWhatIsThere)
{
    // The members come in another order than the table, one is unknown and several are absent, and
    // the result is still 0. Thus success does not mean that each field was set.
    ASSERT_EQ(
        vx_json_transfer_to_struct(
            "{\"inner\":{\"b\":\"zz\"},\"unknown\":5,\"count\":9,\"name\":\"other\"}", m_table),
        0);
    EXPECT_STREQ(m_rec.name, "other");
    EXPECT_EQ(m_rec.count, 9);
    EXPECT_STREQ(m_rec.inner.b, "zz");
    EXPECT_EQ(m_rec.inner.a, -3) << "a missing member keeps its value";
    EXPECT_STREQ(m_rec.secret, "s3cret");
    EXPECT_EQ(m_rec.numbers[2], 3);
}

TEST_F(JsonTransfer, ArraysKeepTheirFixedCount)
{
    // Longer than the descriptor: the extra elements are ignored.
    ASSERT_EQ(vx_json_transfer_to_struct(
                  "{\"numbers\":[4,5,6,7,8],\"entries\":[{\"x\":1},{\"x\":2},{\"x\":3}]}", m_table),
              0);
    // The first three of five numbers are taken; storing a fourth would run past numbers[3] into
    // the entries.
    EXPECT_EQ(m_rec.numbers[0], 4);
    EXPECT_EQ(m_rec.numbers[2], 6);
    EXPECT_EQ(m_rec.entries[1].x, 2);
    // Shorter: the remaining elements keep their values.
    ASSERT_EQ(vx_json_transfer_to_struct("{\"numbers\":[9],\"entries\":[{\"x\":5}]}", m_table), 0);
    // This document works on what the one before left: numbers 4, 5, 6 become 9, 5, 6 and the
    // entries 1, 2 become 5, 2. Nothing is reset to zero.
    EXPECT_EQ(m_rec.numbers[0], 9);
    EXPECT_EQ(m_rec.numbers[1], 5);
    EXPECT_EQ(m_rec.entries[0].x, 5);
    EXPECT_EQ(m_rec.entries[1].x, 2);
}

TEST_F(JsonTransfer, OverlongTextsAndWrongTypesLeaveTheFieldAlone)
{
    // The document below breaks a length or type rule in every top-level member. The conversion
    // still returns 0, as a bad member is skipped by itself and does not end the run.
    Sample before = m_rec;
    vxtest::LogCapture log;
    ASSERT_EQ(
        vx_json_transfer_to_struct("{\"name\":\"12345678\",\"count\":\"x\",\"inner\":[1],"
                                   "\"numbers\":{\"a\":1},\"secret\":12,\"entries\":[3,{\"x\":4}]}",
                                   m_table),
        0);
    EXPECT_STREQ(m_rec.name, before.name) << "8 characters do not fit in char[8]";
    EXPECT_EQ(m_rec.count, before.count);
    EXPECT_EQ(m_rec.inner.a, before.inner.a);
    EXPECT_EQ(m_rec.numbers[0], before.numbers[0]);
    EXPECT_STREQ(m_rec.secret, before.secret);
    // The number 3 stands where an object belongs, so entry 0 keeps its 10. Entry 1 still receives
    // 4, because a skipped element holds its place and later ones do not move up.
    EXPECT_EQ(m_rec.entries[0].x, before.entries[0].x);
    EXPECT_EQ(m_rec.entries[1].x, 4);
    EXPECT_FALSE(log.find("sys.json_transfer", "member name skipped").empty());
    // The longest text that fits is taken.
    ASSERT_EQ(vx_json_transfer_to_struct("{\"name\":\"1234567\"}", m_table), 0);
    // Seven characters and the NUL fill the 8 bytes exactly.
    EXPECT_STREQ(m_rec.name, "1234567");
}

// Stored, such a text would end at the NUL and be written back as another one.
TEST_F(JsonTransfer, TextWithAnEscapedNulIsRefusedWithALine)
{
    Sample before = m_rec;
    vxtest::LogCapture log;
    ASSERT_EQ(vx_json_transfer_to_struct(
                  "{\"name\":\"ab\\u0000cd\",\"inner\":{\"b\":\"\\u0000\"},\"count\":9}", m_table),
              0);
    EXPECT_STREQ(m_rec.name, before.name);
    // This text is nothing but a NUL. It is refused as well, and not stored as an empty string.
    EXPECT_STREQ(m_rec.inner.b, before.inner.b);
    EXPECT_EQ(m_rec.count, 9) << "the other members load";
    EXPECT_TRUE(log.contains("sys.json_transfer", log4cplus::WARN_LOG_LEVEL,
                             "member name skipped: text holds a NUL character"));
    EXPECT_TRUE(log.contains("sys.json_transfer", log4cplus::WARN_LOG_LEVEL,
                             "member b skipped: text holds a NUL character"));
}

TEST_F(JsonTransfer, TextThatIsNotAnObjectIsRefusedWithoutLoggingIt)
{
    vxtest::LogCapture log;
    Sample before = m_rec;
    // An object cut off in the middle, an array, an empty text and a bare number. The first one
    // starts with a complete name member, which must not reach the record.
    for (const char* text : {"{\"name\":\"s3cret-in-a-broken-file\",", "[1,2]", "", "7"}) {
        EXPECT_EQ(vx_json_transfer_to_struct(text, m_table), -1) << text;
        EXPECT_FALSE(vx_json_is_object(text)) << text;
    }
    // A refused text changes no byte of the record, so a caller can keep using the values it had.
    EXPECT_EQ(memcmp(&m_rec, &before, sizeof(m_rec)), 0);
    EXPECT_FALSE(log.find("sys.json_transfer", "param null, json_string: ").empty());
    // The line about the failure is logged, but without the text: a broken parameter file may
    // still hold a readable secret.
    for (const vxtest::LogLine& line : log.lines())
        EXPECT_EQ(line.message.find("s3cret"), std::string::npos) << line.message;
}

TEST_F(JsonTransfer, ReadFileRefusesMissingEmptyAndOversizedFiles)
{
    vxtest::LogCapture log;
    // A null result covers a missing, an empty and an oversized file alike; the log gives the
    // reason.
    EXPECT_EQ(json_read_file("/tmp/cfgfs/param/none.json"), nullptr);
    EXPECT_TRUE(log.contains("sys.json_transfer", log4cplus::ERROR_LOG_LEVEL,
                             "open /tmp/cfgfs/param/none.json json file fail: No such file or "
                             "directory"));
    m_box.writeFile("/tmp/cfgfs/param/empty.json", "");
    EXPECT_EQ(json_read_file("/tmp/cfgfs/param/empty.json"), nullptr);
    // One byte over the limit of 65536; the file of exactly 65536 bytes below is still read.
    m_box.writeFile("/tmp/cfgfs/param/big.json", std::string(65537, ' '));
    EXPECT_EQ(json_read_file("/tmp/cfgfs/param/big.json"), nullptr);
    EXPECT_TRUE(log.contains("sys.json_transfer", log4cplus::ERROR_LOG_LEVEL,
                             "json file is too large, json_size 65537"));
    m_box.writeFile("/tmp/cfgfs/param/max.json", std::string(65536, ' '));
    char* text = json_read_file("/tmp/cfgfs/param/max.json");
    ASSERT_NE(text, nullptr);
    // strlen() also proves that a NUL was put behind the file's last byte, which the file itself
    // does not have.
    EXPECT_EQ(strlen(text), 65536u);
    // The text is allocated for the caller, who must free it.
    free(text);
}

TEST_F(JsonTransfer, WriteFileReplacesTheWholeFile)
{
    vxtest::LogCapture log;
    // Far longer than the new content: if the file were overwritten in place without being cut,
    // 4998 old bytes would follow the "{}".
    m_box.writeFile("/tmp/cfgfs/param/f.json", std::string(5000, 'x'));
    ASSERT_EQ(json_write_file("{}", "/tmp/cfgfs/param/f.json"), 0);
    EXPECT_EQ(m_box.readFile("/tmp/cfgfs/param/f.json"), "{}");
    EXPECT_EQ(json_write_file("{}", "/no/such/folder/f.json"), -1);
    EXPECT_TRUE(log.contains("sys.json_transfer", log4cplus::ERROR_LOG_LEVEL,
                             "open /no/such/folder/f.json json file fail: No such file or "
                             "directory"));
    // A null text is refused with the same -1 as a folder that does not exist.
    EXPECT_EQ(json_write_file(nullptr, "/tmp/cfgfs/param/f.json"), -1);
}

// Each writer writes a new file of its own: another writer's, under way beside the file, is
// neither overwritten nor renamed into place.
TEST_F(JsonTransfer, WriteFileLeavesOtherWritersFilesAlone)
{
    // Takes the obvious temporary name beforehand. A writer that used this fixed name would
    // overwrite the text or rename it into place.
    m_box.writeFile("/tmp/cfgfs/param/f.json.tmp", "another writer's half");
    ASSERT_EQ(json_write_file("{\"a\":1}", "/tmp/cfgfs/param/f.json"), 0);
    EXPECT_EQ(m_box.readFile("/tmp/cfgfs/param/f.json"), "{\"a\":1}");
    EXPECT_EQ(m_box.readFile("/tmp/cfgfs/param/f.json.tmp"), "another writer's half");
    // The shell test succeeds only if the folder holds exactly these two names. ls -A lists hidden
    // files too, so a leftover temporary with a leading dot would be noticed.
    EXPECT_EQ(std::system(("cd '" + m_box.path("/tmp/cfgfs/param") +
                           "' && test \"$(ls -A)\" = \"$(printf 'f.json\\nf.json.tmp')\"")
                              .c_str()),
              0)
        << "no new file is left behind";
}

TEST_F(JsonTransfer, PrintShowsEveryValueButMasksSecrets)
{
    vxtest::LogCapture log;
    vx_struct_print(m_table, "test.print");
    EXPECT_FALSE(log.find("test.print", "name: box").empty());
    EXPECT_FALSE(log.find("test.print", "secret: ******").empty());
    // Nested values are printed under their full path, as in inner.a or entries[1].x, while an
    // array of numbers goes on one line.
    EXPECT_FALSE(log.find("test.print", "inner.a: -3").empty());
    EXPECT_FALSE(log.find("test.print", "numbers: [1 2 3]").empty());
    EXPECT_FALSE(log.find("test.print", "entries[1].x: 11").empty());
    // Goes through the lines of every captured logger, not just the one the values were printed
    // to.
    for (const vxtest::LogLine& line : log.lines())
        EXPECT_EQ(line.message.find("s3cret"), std::string::npos) << line.message;
}

TEST_F(JsonTransfer, UnknownKindsFailTheRendering)
{
    // Kind 9 has no rendering. It must fail the call, since dropping the member would write a
    // document with a value silently missing.
    vx_param_elem_t bad[2] = {{"odd", 9, &m_rec.count, 0, 0}, vx_elem_end()};
    std::string text;
    EXPECT_EQ(vx_struct_to_json_text(bad, &text), -1);
    // Text is a valid kind for a single member but not for the elements of an array, so this
    // descriptor has to fail too.
    vx_param_array_t odd = {VX_PARAM_KIND_STRING, 1, m_rec.name};
    vx_param_elem_t badArray[2] = {vx_elem_array("odd", odd), vx_elem_end()};
    EXPECT_EQ(vx_struct_to_json_text(badArray, &text), -1);
}

TEST_F(JsonTransfer, EmptyArrayIsLeftOut)
{
    // The count decides, not the pointer, which is valid here. The member goes together with its
    // comma, so the document ends cleanly after "count":7.
    vx_param_array_t none = {VX_PARAM_KIND_INT, 0, m_rec.numbers};
    vx_param_elem_t table[3] = {vx_elem_int("count", m_rec.count), vx_elem_array("none", none),
                                vx_elem_end()};
    std::string text;
    ASSERT_EQ(vx_struct_to_json_text(table, &text), 0);
    EXPECT_EQ(text, "{\n  \"count\":7\n}");
}

}  // namespace
