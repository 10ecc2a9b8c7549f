/*
 * Wraps a file service so that text files created through it are reported once they close.
 * ObservedFileSystem forwards its calls and puts an ObservedTextWriter round each new writer; that
 * writer gathers the text as it is written and hands path and text to the observer from Close. A
 * writer dropped without Close reports nothing.
 */
#include "host/engines/observed_file_system.h"

#include <utility>

namespace vantiquery {
namespace {

class ObservedTextWriter final : public TextWriter {
 public:
  ObservedTextWriter(std::unique_ptr<TextWriter> writer, std::string path,
                     FileWriteObserver observer)
      : writer_(std::move(writer)), observer_(std::move(observer)) {
    file_.path = std::move(path);
  }

  void Write(std::u16string_view text) override {
    // The real write goes first: if it throws, the text is not added to the report.
    writer_->Write(text);
    file_.text.append(text);
  }

  void Close() override {
    writer_->Close();  // a file that did not take its name is not reported
    if (!reported_) {
      // Set before the call, so a second Close does not report again, even if the observer threw
      // the first time.
      reported_ = true;
      observer_(file_);
    }
  }

 private:
  std::unique_ptr<TextWriter> writer_;
  FileWriteObserver observer_;
  WrittenFile file_;
  bool reported_ = false;
};

class ObservedFileSystem final : public FileSystem {
 public:
  ObservedFileSystem(std::shared_ptr<FileSystem> files, FileWriteObserver observer)
      : files_(std::move(files)), observer_(std::move(observer)) {}

  std::u16string_view ClassName() const override { return files_->ClassName(); }
  bool FileExists(std::string_view path) override { return files_->FileExists(path); }
  int64_t FileSize(std::string_view path) override { return files_->FileSize(path); }
  void DeleteFile(std::string_view path) override { files_->DeleteFile(path); }
  std::unique_ptr<TextWriter> CreateTextFile(std::string_view path) override {
    // The writer gets its own copies of the path and the observer, so it depends neither on the
    // caller's view nor on this object's lifetime.
    return std::make_unique<ObservedTextWriter>(files_->CreateTextFile(path), std::string(path),
                                                observer_);
  }
  std::u16string ReadAnsiTextFile(std::string_view path) override {
    return files_->ReadAnsiTextFile(path);
  }
  std::string GetSpecialFolder(int32_t folder) override { return files_->GetSpecialFolder(folder); }

 private:
  std::shared_ptr<FileSystem> files_;
  FileWriteObserver observer_;
};

}  // namespace

std::shared_ptr<FileSystem> ObserveFileSystem(std::shared_ptr<FileSystem> files,
                                              FileWriteObserver observer) {
  return std::make_shared<ObservedFileSystem>(std::move(files), std::move(observer));
}

}  // namespace vantiquery
