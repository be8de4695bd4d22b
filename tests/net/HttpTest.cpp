// The HTTP components against a recording http.server subclass on 127.0.0.1
// (tests/fixtures/net/http_server.py), which prints every request it receives.
#include "components/net/CInstHttpPost.h"
#include "engine/ComponentFactory.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace modeltest;
using namespace nettest;

namespace
{
struct HttpServer
{
    explicit HttpServer(const std::string& folder, const std::vector<std::string>& tls = {})
        : process(Arguments(folder, tls))
    {
        std::string line;
        if (process.ReadLine(&line) && line.rfind("port ", 0) == 0)
            port = std::stoi(line.substr(5));
    }
    static std::vector<std::string> Arguments(const std::string& folder,
                                              const std::vector<std::string>& tls)
    {
        std::vector<std::string> argv{
            "/usr/bin/python3", std::string(KESTRUNE_FIXTURES) + "/net/http_server.py", folder};
        argv.insert(argv.end(), tls.begin(), tls.end());
        return argv;
    }
    // The next request it recorded (a JSON line), "(none)" when none came within the wait.
    std::string NextRequest(std::chrono::milliseconds wait = std::chrono::seconds(10))
    {
        std::string line;
        return process.ReadLine(&line, wait) ? line : "(none)";
    }
    SpawnedProcess process;
    int port = 0;
};

// Requests go straight to the test's server, whatever proxy the environment names.
struct NoProxy
{
    NoProxy()
    {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
    }
};

struct PostRig
{
    PostRig() : post(static_cast<CInstHttpPost*>(CreateComponent(t.root, 605, &t.engine, 0, 0)))
    {
        Place(t.root, post);
        for (int in = 0; in < 4; ++in)
        {
            sources[in] = Place(t.root, new TestSource(t.root, in < 2 ? kString : kStringArray));
            Wire(t.root, sources[in], 0, post, in);
        }
        sources[2]->strings = &names;
        sources[3]->strings = &values;
    }
    bool Send(const std::string& server, const std::string& path)
    {
        sources[0]->s = server.c_str();
        sources[1]->s = path.c_str();
        post->L2R_TriggerId(t.engine.NewStamp(), 4);
        return PumpUntil([&] { return !post->IsBusy(); });
    }
    NoProxy noProxy;
    TestEngine t;
    CInstHttpPost* post;
    TestSource* sources[4] = {};
    std::vector<CString> names, values;
};
} // namespace

TEST_F(NetTest, APostSendsTheFirstPairsUnescapedAndSucceedsOnlyOn2xx)
{
    utilstest::TempFolder folder;
    HttpServer server(folder.Path().string());
    ASSERT_NE(server.port, 0);
    const std::string at = "127.0.0.1:" + std::to_string(server.port);
    PostRig r;
    r.names = {"a", "b", "c"};
    r.values = {"1", "x y"};
    ASSERT_TRUE(r.Send("http://" + at, "echo"));
    std::string request = server.NextRequest();
    EXPECT_NE(request.find("\"method\": \"POST\", \"path\": \"/echo\""), std::string::npos)
        << request;
    EXPECT_NE(request.find("\"body\": \"a=1&b=x y\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"content-type\": \"application/x-www-form-urlencoded\""),
              std::string::npos);
    EXPECT_NE(request.find("\"user-agent\": \"Posting\""), std::string::npos);
    EXPECT_TRUE(r.post->m_success);
    EXPECT_EQ(r.post->m_response, "got:a=1&b=x y");

    ASSERT_TRUE(r.Send(at, "/missing"));
    server.NextRequest();
    EXPECT_FALSE(r.post->m_success); // a 404 read to its end is no success
    EXPECT_EQ(r.post->m_response, "nope");

    ASSERT_TRUE(r.Send(at, "/nul"));
    server.NextRequest();
    EXPECT_TRUE(r.post->m_success);
    EXPECT_EQ(r.post->m_response, "ab" + std::string(50, 'y')); // each 255-byte piece to its NUL

    // Refused before any request: a capitalised prefix, a path with a space, no server.
    for (const auto& [host, path] :
         std::vector<std::pair<std::string, std::string>>{{"HTTP://" + at, "/echo"},
                                                          {at, "/echo x"},
                                                          {at, "/a\r\nX: y"},
                                                          {"", "/echo"},
                                                          {at, ""}})
    {
        ASSERT_TRUE(r.Send(host, path));
        EXPECT_FALSE(r.post->m_success) << host << path;
        EXPECT_TRUE(r.post->m_response.IsEmpty());
    }
    ASSERT_TRUE(r.Send(at, "echo-last"));
    request = server.NextRequest();
    EXPECT_NE(request.find("\"path\": \"/echo-last\""), std::string::npos) << request;
}

TEST_F(NetTest, APostToASilentServerTimesOut)
{
    utilstest::TempFolder folder;
    HttpServer server(folder.Path().string());
    CInstHttpPost::SetPhaseTimeoutMs(1000);
    PostRig r;
    ASSERT_TRUE(r.Send("127.0.0.1:" + std::to_string(server.port), "/silent"));
    CInstHttpPost::SetPhaseTimeoutMs(0);
    EXPECT_FALSE(r.post->m_success);
}

TEST_F(NetTest, APostUrlKeepsItsPortAndAddsTheSlash)
{
    EXPECT_EQ(BuildPostUrl("http://host.example:8080", "form"), "http://host.example:8080/form");
    EXPECT_EQ(BuildPostUrl("10.0.0.1", "/a/b"), "http://10.0.0.1:80/a/b");
    EXPECT_EQ(BuildPostUrl("HTTP://host", "/a"), "");
    EXPECT_EQ(BuildPostUrl("host:80x", "/a"), "");
    EXPECT_EQ(BuildPostUrl("user@host", "/a"), "");
    EXPECT_EQ(BuildPostUrl("host", "/a b"), "");
}
