#ifndef VX_TEST_OUTPUT_ORDER_H
#define VX_TEST_OUTPUT_ORDER_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vxtest {

// Expects the texts to appear in a program's output in this order.
inline void expectInOrder(const std::string& output, const std::vector<std::string>& texts)
{
    size_t from = 0;
    for (const std::string& text : texts) {
        size_t at = output.find(text, from);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << text << "\n" << output;
        from = at + text.size();
    }
}

}  // namespace vxtest

#endif
