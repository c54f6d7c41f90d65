// The program's own pictures, drawn as XPM: the window icon and the two button glyphs.
// Colours come from the 16 colours of the standard VGA palette; "None" is transparent.
#include "Art.h"

namespace {

// clang-format off
// 32 x 32: a grey page of text lines under a blue magnifying glass holding an "a".
const char* const kIconXpm[] = {
    "32 32 8 1",
    "  c None",
    "# c #808080",
    "+ c #C0C0C0",
    ". c #000000",
    "B c #0000FF",
    "C c #00FFFF",
    "n c #000080",
    "w c #FFFFFF",
    "                                ",
    "  ################              ",
    "  #++++++++++++++##             ",
    "  #++++++++++++++#w#            ",
    "  #+############+#ww#           ",
    "  #++++++++++++++####.#         ",
    "  #++++++++++++++++++.#         ",
    "  #+############+++++.#         ",
    "  #++++++++++++++++++.#         ",
    "  #+++++++++++nnnnnnnn#         ",
    "  #+#########nnBBBBBBnn         ",
    "  #+++++++++nBBBwwwwBBBn        ",
    "  #++++++++nBBwwwwwwwwBBn       ",
    "  #+######nnBwwwwwwwwwwBnn      ",
    "  #+++++++nBBwwwwnnnwwCBBn      ",
    "  #+++++++nBwwwwwwwwnwCCBn      ",
    "  #+######nBwwwwwnnnnwwCBn      ",
    "  #+++++++nBwwwwnwwwnwwCBn      ",
    "  #+++++++nBwwwwnwwnnwCCBn      ",
    "  #+######nBBwwwwnnwnwCBBn      ",
    "  #+++++++nnBwwwwwwwwCCBnn      ",
    "  #++++++++nBBwCCwwCCCBBn       ",
    "  #+########nBBBCCCCBBBnB       ",
    "  #++++++++++nnBBBBBBnnnBB      ",
    "  #+++++++++++nnnnnnnn..nBB     ",
    "  #+###############++.#..nBB    ",
    "  #++++++++++++++++++.# ..nBB   ",
    "  #++++++++++++++++++.#  ..nBB  ",
    "  #...................#   ..nBB ",
    "   ####################    ..nBB",
    "                            ..nB",
    "                             ..n"};

// Two 18 x 18 pictures side by side: an open door, then its disabled (embossed grey) form.
const char* const kDoorXpm[] = {
    "36 18 9 1",
    "  c None",
    "# c #808080",
    ". c #000000",
    "Y c #FFFF00",
    "g c #008000",
    "n c #000080",
    "r c #800000",
    "w c #FFFFFF",
    "y c #808000",
    "                                    ",
    "     rr.........       ###########  ",
    "   rrYynnnnnnnn.     ## ##########w ",
    " rrYYYynYYnnnnn.   ## ww##ww######w ",
    " rYYYYynnnnnnnn.   #ww  ##########w ",
    " rYYYYynnnnnnnn.   #w   ##########w ",
    " rYYYYynnnnnnnn.   #w   ##########w ",
    " rYYYYynnnnnnnn.   #w   ##########w ",
    " rYYYYynnnnnnnn.   #w   ##########w ",
    " rY.YYynnnnnnnn.   #w#  ##########w ",
    " rY.YYynnnnnnnn.   #w#w ##########w ",
    " rYYYYynnnnnnnn.   #w w ##########w ",
    " rYYYYygggggggg.   #w   ##########w ",
    " rYYYYygggggggg.   #w   ##########w ",
    " rrrYYygggggggg.   ###  ##########w ",
    "    rrrgggggggg.    ww############w ",
    " yyyyyyyyyyyyyyyyy #################",
    "                    wwwwwwwwwwwwwwww"};

// 12 x 12: a blue question mark.
const char* const kQuestionXpm[] = {
    "12 12 3 1",
    "  c None",
    "B c #0000FF",
    "n c #000080",
    "   BBBBB    ",
    "  BBnnnBB   ",
    " BBn   BBn  ",
    " BBn   BBn  ",
    "  nn  BBBn  ",
    "     BBBn   ",
    "    BBBn    ",
    "    BBn     ",
    "    BBn     ",
    "     nn     ",
    "    BBn     ",
    "    BBn     "};
// clang-format on

}  // namespace

QImage MirandelIcon() {
    return QImage(kIconXpm);
}
QImage DoorGlyph() {
    return QImage(kDoorXpm);
}
QImage QuestionGlyph() {
    return QImage(kQuestionXpm);
}
