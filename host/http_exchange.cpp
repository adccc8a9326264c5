/*
 * Builds the GET's text and turns response bytes into one lasting answer. Feed and Close go
 * through the parser into OnProgress, which has OnHead judge the head once, then passes framed
 * body bytes through the decoder into body_. End records the answer, and later calls to Feed or
 * Close only repeat it.
 */
#include "host/http_exchange.h"

#include <algorithm>

#include "host/fetch_policy.h"

namespace tamrel {

bool IsSafeOnTheWire(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Blanks, CR and LF fail here, so a host or target cannot break out of its line.
    return byte > 0x20 && byte < 0x7F;
  });
}

std::string HostField(const PageGet& get) {
  std::string host = get.host;
  // The port is held apart, so a colon marks an IPv6 address: "::1" becomes "[::1]". Finding one
  // also proves the host non-empty before front() is called.
  if (host.find(':') != std::string::npos && host.front() != '[') host = '[' + host + ']';
  if (get.port != get.schemePort) host += ':' + std::to_string(get.port);
  return host;
}

std::optional<std::string> RequestText(const PageGet& get) {
  const std::string host = HostField(get);
  // front() needs a non-empty target, which the check before it ensures.
  if (!IsSafeOnTheWire(get.host) || !IsSafeOnTheWire(get.target) || get.target.front() != '/')
    return std::nullopt;
  std::string request = "GET ";
  if (get.toHttpProxy) request.append("http://").append(host);
  request.append(get.target).append(" HTTP/1.1\r\nHost: ").append(host);
  request.append("\r\nUser-Agent: ").append(kUserAgent).append("\r\n");
  request.append(kRequestFields).append(get.extraFields).append("Connection: close\r\n\r\n");
  return request;
}

ResponseReader::Answer ResponseReader::Feed(std::string_view bytes) {
  if (answer_ != Answer::NeedMore) return answer_;
  return OnProgress(parser_.Feed(bytes));
}

ResponseReader::Answer ResponseReader::Close() {
  if (answer_ != Answer::NeedMore) return answer_;
  return OnProgress(parser_.Close());
}

// Hands on what the parser has framed.
ResponseReader::Answer ResponseReader::OnProgress(HttpResponseParser::Progress progress) {
  using Progress = HttpResponseParser::Progress;
  // decoder_ stays empty until OnHead accepts a page, so it also tells whether the head is still
  // to be judged.
  if (!decoder_) {
    if (!parser_.Head()) return progress == Progress::NeedMore ? answer_ : End(Answer::Failed);
    if (const Answer decided = OnHead(*parser_.Head()); decided != Answer::NeedMore)
      return End(decided);
  }
  // Body bytes are decoded before completion is looked at, since the last of them can arrive in
  // the call that completes the parser.
  if (progress == Progress::Failed ||
      !decoder_->Append(parser_.TakeBody(), body_, FetchPolicy::kBodyCap))
    return End(Answer::Failed);
  if (progress == Progress::NeedMore) return answer_;
  return End(decoder_->Finish() ? Answer::Page : Answer::Failed);
}

// Decides on the head alone: a page to read (NeedMore, with its decoder),
// a hop to follow, or a failure.
ResponseReader::Answer ResponseReader::OnHead(const ResponseHead& head) {
  switch (FetchPolicy::ForStatus(head.status)) {
    case FetchPolicy::Answer::Page: {
      const std::string encoding = head.JoinedField("content-encoding");
      decoder_ = ContentDecoder::ForEncoding(encoding);
      contentType_ = std::string(head.Field("content-type").value_or(""));
      // A malformed length has failed the parser already.
      const std::optional<std::size_t> length = head.ContentLength();
      // Any non-empty Content-Encoding, even "identity", gets the larger declared bound; Append
      // still holds the decoded body to kBodyCap.
      return decoder_ && (!length || FetchPolicy::MayRead(*length, !encoding.empty()))
                 ? Answer::NeedMore
                 : Answer::Failed;
    }
    case FetchPolicy::Answer::Redirect:
      location_ = std::string(head.Field("location").value_or(""));
      return location_.empty() ? Answer::Failed : Answer::Redirect;
    case FetchPolicy::Answer::Failure:
      break;
  }
  return Answer::Failed;
}

ResponseReader::Answer ResponseReader::End(Answer answer) {
  answer_ = answer;
  // A failure midway can leave part of a page in body_, which is dropped.
  if (answer != Answer::Page) body_.clear();
  return answer_;
}

}  // namespace tamrel
