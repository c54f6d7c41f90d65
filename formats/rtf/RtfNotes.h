// Page headers and notes in a view without pages.
#pragma once

namespace rtf {

// The view has no pages: the header of the first page is shown once, above the text, and no
// other. With \titlpg that is the first page's own header (\headerf), else the common one.
class PageHeaders {
  public:
    void SetTitlePage() { titlePage_ = true; }
    // Whether the header group opening at depth is shown; textShown says whether the document
    // has shown text before it.
    bool Opens(bool firstPageHeader, bool textShown, int depth) {
        if (shown_ || textShown || firstPageHeader != titlePage_) return false;
        shown_ = true;
        depth_ = depth;
        return true;
    }
    // Whether the group closing at depth is the shown header's.
    bool Closes(int depth) {
        if (depth != depth_) return false;
        depth_ = -1;
        return true;
    }

  private:
    bool titlePage_ = false;
    bool shown_ = false;
    int depth_ = -1;  // of the header's group while it is read
};

}  // namespace rtf
