#pragma once

#include <QString>

namespace zembrel::platform {

// The face the platform draws Simplified Chinese user-interface text in: the
// face its font configuration chooses for Simplified Chinese in the sans-serif
// family, whatever the language of the session. Empty when the platform cannot
// tell or has none, or links the Chinese face to its fonts by itself.
//
// A character that the user-interface face lacks makes the toolkit try the
// installed faces one by one until one has it, which costs a program with
// Chinese texts a good part of its start, and in a session of another language
// may end in any face that has the character (a brush face, say). Naming this
// face as the font's next family spares the search and draws the program's
// Chinese the way the system draws Chinese.
QString ChineseUiFace();

// True when a face installed here bears the name `face`, in any of the names
// a face carries (a Chinese one among them); on a platform that cannot tell,
// always true. A font of a name that no face bears is passed straight to its
// stand-ins (see FaceFont in fonts.h).
bool FaceInstalled(const QString& face);

} // namespace zembrel::platform
