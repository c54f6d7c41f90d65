/*
 * Gives every object its demangled class name, routes Assign through the source's AssignTo and
 * raises a conversion error naming both classes when neither side can copy, and resolves system
 * colours to plain RGB.
 */
#include "Classes.h"

#include <cxxabi.h>
#include <QGuiApplication>
#include <QPalette>
#include <memory>

QString TObject::ClassName() const {
    int status = 0;
    const char* mangled = typeid(*this).name();
    // std::free releases the buffer __cxa_demangle allocates; when demangling fails, status is
    // non-zero and the mangled name is returned instead.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

void TPersistent::Assign(TPersistent* Source) {
    if (Source) {
        Source->AssignTo(this);
        return;
    }
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) {
    if (Dest) Dest->AssignError(this);
    // AssignError never returns, so this throw is reached only when Dest is null.
    throw EConvertError(Exception::Fmt(resstr::SAssignError, {ClassName(), QStringLiteral("nil")}));
}

void TPersistent::AssignError(TPersistent* Source) {
    const QString from = Source ? Source->ClassName() : QStringLiteral("nil");
    throw EConvertError(Exception::Fmt(resstr::SAssignError, {from, ClassName()}));
}

TColor ColorToRGB(TColor c) {
    if (c >= 0) return c;
    // The few system colours the program uses; others fall back to the window colour.
    QPalette palette;
    if (QGuiApplication::instance()) palette = QGuiApplication::palette();
    QColor q;
    // The low byte picks the system colour; for example, clBtnFace 0x8000000F gives 0x0F, which
    // maps to Button. Without an application instance, a default palette is used.
    switch (c & 0xFF) {
        case 0x0F:
            q = palette.color(QPalette::Button);
            break;
        case 0x08:
            q = palette.color(QPalette::WindowText);
            break;
        default:
            q = palette.color(QPalette::Base);
            break;
    }
    return RGB(uint8_t(q.red()), uint8_t(q.green()), uint8_t(q.blue()));
}
