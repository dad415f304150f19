/*
 * Builds the start-up frame that libFuzzer enters through LLVMFuzzerInitialize: it silences
 * logging, creates the box root, then either writes seeds and exits or prepares the harness for
 * fuzzing. In seed mode the harness fills a Seeds object, which writes each new input at once but
 * holds the words back until finish(). The remaining functions are helpers that harnesses call
 * while handling an input.
 */
#include "FuzzTarget.h"

#include <json-c/json.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace vxfuzz {
namespace {

std::unique_ptr<vxtest::BoxRoot> g_box;

// JSON's tokens, and numbers at the edges of what the converter stores.
const char* const kJsonTokens[] = {
    "{",           "}",          "[",          "]",       ":",        ",",  "\"", "true", "false",
    "null",        "\\\"",       "\\\\",       "\\u0000", "\\ud800",  "0",  "-0", "0.5",  "1e309",
    "-2147483648", "2147483647", "4294967296", "NaN",     "Infinity", "/*", "*/", "//",
};

void quietLog()
{
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
    root.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
}

// A dictionary entry as libFuzzer reads it: quoted, with \\, \" and \xNN escapes.
std::string dictionaryEntry(const std::string& bytes)
{
    // For example, a newline becomes \x0A and a quote becomes \". The loop variable is unsigned so
    // that a byte such as 0xFF prints as two digits and fits the five-byte buffer.
    std::string entry = "\"";
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            entry += '\\';
            entry += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            entry += static_cast<char>(c);
        } else {
            char hex[5];
            snprintf(hex, sizeof(hex), "\\x%02X", c);
            entry += hex;
        }
    }
    return entry + "\"";
}

// A text as a JSON string, quotes and escapes included.
std::string jsonString(const char* text)
{
    json_object* string = json_object_new_string(text);
    // The returned text belongs to the json-c object, so it is copied before the object is
    // released.
    std::string quoted = json_object_to_json_string_ext(string, JSON_C_TO_STRING_PLAIN);
    json_object_put(string);
    return quoted;
}

void addMemberNames(json_object* value, std::set<std::string>* names)
{
    // A JSON null arrives here as a null pointer, matches neither type and ends the recursion.
    // {"a":[{"b":1}]} yields "a" and "b", each with its quotes.
    if (json_object_is_type(value, json_type_object)) {
        json_object_object_foreach(value, key, member)
        {
            names->insert(jsonString(key));
            addMemberNames(member, names);
        }
    } else if (json_object_is_type(value, json_type_array)) {
        for (size_t i = 0; i < json_object_array_length(value); ++i)
            addMemberNames(json_object_array_get_idx(value, i), names);
    }
}

void writeSeeds(const char* dir)
{
    Seeds seeds(dir);
    vx_fuzz_seeds(seeds);
    seeds.finish();
}

}  // namespace

Seeds::Seeds(const std::string& dir) : m_dir(dir)
{
    std::filesystem::create_directories(m_dir + "/seeds");
}

void Seeds::add(const std::string& name, const std::string& bytes)
{
    // Duplicates are judged by content alone: the first name given to some bytes keeps them.
    if (!m_inputs.insert(bytes).second)
        return;
    std::ofstream out(m_dir + "/seeds/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write the seed " + name);
}

void Seeds::word(const std::string& bytes)
{
    if (!bytes.empty())
        m_words.insert(bytes);
}

void Seeds::jsonWords(const std::string& document)
{
    for (const char* token : kJsonTokens)
        word(token);
    json_object* root = json_tokener_parse(document.c_str());
    if (root == nullptr)
        throw std::runtime_error("a JSON seed does not parse");
    addMemberNames(root, &m_words);
    json_object_put(root);
}

void Seeds::finish() const
{
    if (m_words.empty())
        return;
    std::ofstream out(m_dir + "/dict", std::ios::trunc);
    // The set hands the words out sorted and without repeats, whatever order the harness added
    // them in.
    for (const std::string& word : m_words)
        out << dictionaryEntry(word) << "\n";
    if (!out)
        throw std::runtime_error("cannot write the dictionary in " + m_dir);
}

const vxtest::BoxRoot& box()
{
    // Valid only once LLVMFuzzerInitialize has created the root.
    return *g_box;
}

void require(bool condition, const char* promise)
{
    if (condition)
        return;
    fprintf(stderr, "broken promise: %s\n", promise);
    abort();
}

void readEvery(const uint8_t* bytes, size_t size)
{
    // Volatile keeps the compiler from dropping reads whose sum nobody uses.
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = uint8_t(sum + bytes[i]);
}

}  // namespace vxfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vxfuzz::quietLog();
    // Must come before both branches below, since seed writers and vx_fuzz_prepare() may call
    // box().
    vxfuzz::g_box = std::make_unique<vxtest::BoxRoot>();
    if (const char* dir = getenv("VX_FUZZ_SEEDS")) {
        try {
            vxfuzz::writeSeeds(dir);
        } catch (const std::exception& error) {
            fprintf(stderr, "seeds for %s: %s\n", dir, error.what());
            exit(1);
        }
        // Exiting here, instead of returning, keeps libFuzzer from starting its run.
        exit(0);
    }
    vx_fuzz_prepare();
    return 0;
}
