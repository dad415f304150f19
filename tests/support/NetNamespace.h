#ifndef VX_TEST_NETNAMESPACE_H
#define VX_TEST_NETNAMESPACE_H

#include <string>
#include <vector>

namespace vxtest {

// A private network namespace: while the object lives the calling thread (and every thread and
// child process it starts meanwhile) sees only the namespace's own interfaces, so a test may
// give them the box's fixed addresses and send to them without touching the host's network.
// The loopback interface is up. leave() and enter() switch the calling thread out and back in,
// for example to start a child inside and go on outside.
//
// Making one needs the right to create namespaces; without it ok() is false and why() tells
// the reason (use VXTEST_REQUIRE_NETNS). The same holds for joining an existing namespace.
class NetNamespace {
public:
    NetNamespace();
    // Joins a namespace that exists already (a file such as /run/netns/NAME, made by
    // sim/boxpair) instead of making one; it stays when the object goes.
    explicit NetNamespace(const std::string& path);
    ~NetNamespace();  // back to the namespace the thread came from
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    bool ok() const { return m_inner >= 0; }
    const std::string& why() const { return m_why; }

    bool enter();
    bool leave();

    // Configuration inside the namespace (with iproute2, or nftables' nft); each returns
    // whether it worked.
    bool ip(const std::vector<std::string>& arguments);
    bool nft(const std::vector<std::string>& arguments);
    // Moves one of this namespace's interfaces into the other namespace.
    bool moveInterface(const std::string& interface, const NetNamespace& to);
    bool addVethPair(const std::string& name, const std::string& peer);
    bool addAddress(const std::string& interface, const std::string& addressWithPrefix);
    bool setUp(const std::string& interface);
    bool addDefaultRoute(const std::string& interface, const std::string& gateway);

private:
    bool run(const std::string& program, const std::vector<std::string>& arguments);

    int m_outer = -1;
    int m_inner = -1;
    std::string m_why;
};

}  // namespace vxtest

// Skips the current test with the reason when the namespace could not be made.
#define VXTEST_REQUIRE_NETNS(ns)                                                 \
    do {                                                                         \
        if (!(ns).ok())                                                          \
            GTEST_SKIP() << "needs a private network namespace: " << (ns).why(); \
    } while (0)

#endif
