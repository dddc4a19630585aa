// SPDX-License-Identifier: MIT
// A host's view: a whole burn job (login, properties, image, label, job status) driven only
// through the interfaces of tavonet.h, with the host's own text object for the sink list.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "burn_peer.h"
#include "host_objects.h"
#include "scripted_http_peer.h"
#include "tavonet/tavonet.h"

namespace tavonet {
namespace {

using testing::Ok;
using testing::ScriptedHttpPeer;

using testing::HostText;

std::u16string Read(WideText* text) {
  std::unique_ptr<WideText> owned(text);
  return owned ? std::u16string(owned->GetText(), static_cast<size_t>(owned->GetLength()))
               : u"<none>";
}

TEST(HostInterface, WholeBurnJob) {
  ScriptedHttpPeer peer;
  testing::ScriptGoodServer(peer);
  peer.On(testing::kStatusResourceMatch,
          Ok("tn_ext_burn_right: 0\r\ntn_ext_server_status: 2048\r\ntn_ext_job_status: 3\r\n"));
  // Held as the interface type, so the test can call only what RemoteServer declares, and the
  // server is also deleted through that interface.
  std::unique_ptr<RemoteServer> server(testing::OpenOn(peer.port()).release());

  EXPECT_EQ(server->Login(u"alice", nullptr), kLoginNullArgument);
  ASSERT_EQ(server->Login(u"alice", u"secret"), kLoginDone);
  EXPECT_EQ(server->GetLastError(), 0u);
  ServerProperties* props = server->GetProperties();
  ASSERT_NE(props, nullptr);

  WideText* name = nullptr;
  ASSERT_EQ(props->GetString(kPropHostName, &name), kPropertyDone);
  EXPECT_EQ(Read(name), u"burner");
  int printsLabel = -1;
  ASSERT_EQ(props->GetInt(kPropDoesPrintLabel, &printsLabel), kPropertyDone);
  EXPECT_EQ(printsLabel, 1);

  ASSERT_EQ(props->SetInt(kPropNumberOfCopies, 2), kPropertyDone);
  // The low half comes first, then the high half. 3 * 65536 is 196608, or 0x30000, and the image
  // request below must carry it in hexadecimal as "30000".
  ASSERT_EQ(props->SetInt64(kPropApproxTransferDataSize, 3 * 65536, 0), kPropertyDone);
  // One announced label turns the burn setting to 1. The list must be set before the image upload,
  // because the setting travels in the image request's head.
  HostText list(u"TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1");
  ASSERT_EQ(props->SetString(kPropDataSinkTypes, &list), kPropertyDone);

  std::unique_ptr<DataSink> image(server->CreateDataSink(kDataSinkImage));
  ASSERT_NE(image, nullptr);
  const std::string piece(65536, 'i');
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(image->WriteData(piece.data(), static_cast<int>(piece.size())), 65536);
  }
  ASSERT_EQ(image->EndData(), kSinkOpen);
  image.reset();
  int jobId = 0;
  ASSERT_EQ(props->GetInt(kPropUserJobId, &jobId), kPropertyDone);
  EXPECT_EQ(jobId, 17);

  // The cast holds only for kDataSinkLabel, whose sink is a LabelSink. The image has to be
  // finished first: its reply brings job id 17, which the label request then names.
  std::unique_ptr<LabelSink> label(static_cast<LabelSink*>(server->CreateDataSink(kDataSinkLabel)));
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(label->WriteData("BM", 2), 2);
  EXPECT_EQ(label->EndData(), kSinkOpen);
  EXPECT_EQ(label->CheckLabelReply(), kLabelAdded);
  label.reset();

  int jobStatus = -1;
  // This read sends a job request of its own. The last check counts exactly one, so a second read
  // of the job status in this test would break it.
  ASSERT_EQ(props->GetInt(kPropJobStatus, &jobStatus), kPropertyDone);
  EXPECT_EQ(jobStatus, 3);

  size_t puts = 0;
  for (const auto& request : peer.Requests()) {
    if (request.method != "PUT") continue;
    ++puts;
    const bool isImage = request.target.compare(0, 6, "image/") == 0;
    EXPECT_NE(request.head.find(isImage ? "tn_ext_appr_img_size: 30000\r\n"
                                        : "tn_ext_job_id: 17\r\n"),
              std::string::npos)
        << request.head;
    // The trailing "t" demands that another header line starting with t follows the burn setting
    // directly.
    EXPECT_NE(request.head.find(isImage ? "tn_ext_burn_setting: 1\r\nt" : "Copies: 1\r\n"),
              std::string::npos)
        << request.head;
    EXPECT_EQ(request.bodyBytes, isImage ? 3u * 65536 : 2u);
    EXPECT_TRUE(request.bodyComplete);
  }
  // Without this count the loop would pass even if no upload had reached the peer.
  EXPECT_EQ(puts, 2u);
  EXPECT_EQ(peer.CountMatching("jobstatus/job.html?jobID=17"), 1u);
}

TEST(HostInterface, ServerDeletedBeforeItsSink) {
  ScriptedHttpPeer peer;
  testing::ScriptGoodServer(peer);
  std::unique_ptr<RemoteServer> server(testing::OpenOn(peer.port()).release());
  ASSERT_EQ(server->Login(u"alice", u"secret"), kLoginDone);
  std::unique_ptr<DataSink> sink(server->CreateDataSink(kDataSinkImage));
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(sink->WriteData("abc", 3), 3);
  // The sink outlives its server here. From now on it must refuse data with -1 instead of reaching
  // into the deleted server, and deleting it afterwards must work too.
  server.reset();
  EXPECT_EQ(sink->WriteData("abc", 3), -1);
  EXPECT_EQ(sink->GetState(), kSinkMissingInput);
  sink.reset();
}

}  // namespace
}  // namespace tavonet
