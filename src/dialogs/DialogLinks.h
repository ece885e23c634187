#pragma once

#include <QString>

class QLabel;
class QWidget;

// Where the dialogs' links lead, kept together so that they are changed in one place.
// The pages these links stand for are not known here, so each one asks a web search
// for the words the link shows rather than guessing an address.
namespace DialogLinks {

inline constexpr char tuneWords[] = "Recommended tune";
inline constexpr char tuneAddress[] = "https://duckduckgo.com/?q=Recommended%20tune";

inline constexpr char thesisWords[] = "Doctoral thesis";
inline constexpr char thesisAddress[] = "https://duckduckgo.com/?q=Doctoral%20thesis";

inline constexpr char shaderWords[] = "Based on cloud shader";
inline constexpr char shaderAddress[] = "https://duckduckgo.com/?q=Based%20on%20cloud%20shader";

// A label showing one link that the desktop opens when it is clicked or, after
// tabbing to it, activated with Enter; its text stays selectable.
QLabel *newLinkLabel(const char *address, const QString &text, QWidget *parent);

} // namespace DialogLinks
