#pragma once
// A key entry's one-time-password secret as the administrator types, pastes or scans it: a bare
// Base32 secret or a whole "otpauth://" URI. ParseOtpInput turns either into the clean upper-case
// Base32 secret the vault stores, plus the describing texts found in a URI (issuer, account, a
// description and a title to propose). Only the secret is read from a URI: codes are always
// SHA-1, 30 seconds, 6 digits, so algorithm, digits and period parameters are ignored.
#include <QByteArray>
#include <QString>
#include <functional>

struct TOtpParseInfo {
    QString Secret;         // upper case, only A-Z, 2-7 and "=", no trailing "="; empty on failure
    QString Desc;           // issuer, account and label put together (URI only)
    QString SuggestedTitle; // issuer, else account, else description (URI only)
    QString Issuer;         // from the label, or the "issuer" parameter when given (URI only)
    QString Account;        // from the label (URI only)
};

// True with a plausible secret; otherwise false, an empty Secret and the (Spanish) reason in msg.
bool ParseOtpInput(const QString& raw, TOtpParseInfo& info, QString& msg);

// The cleaned text has at least 8 characters.
bool IsPlausibleBase32Secret(const QString& text);

// ASCII letters upper-cased; keeps A-Z, 2-7 and "=", drops everything else; trailing "=" removed.
QString CleanBase32(const QString& text);
// "%" + two hexadecimal digits becomes that byte, "+" a blank, anything else is copied (a "%" that
// is not followed by two hexadecimal digits too). Works on bytes, so encoded UTF-8 comes out whole.
QByteArray UrlDecodeSimple(const QByteArray& text);
QString UrlDecodeSimple(const QString& text);
// The decoded value of the first "name=value" part of the query (split at "&") whose name equals
// the wanted one without regard to ASCII case; empty when none does.
QString ExtractQueryParam(const QString& query, const QString& name);
// "issuer: account" when both are there, else the label, else the issuer, else the account
// (each trimmed).
QString BuildDesc(const QString& issuer, const QString& account, const QString& label);

// Whether the PC has a camera the webcam scanner can use. Tests (and machines without any
// multimedia back end) install their own probe; an empty function restores the device list.
using TWebcamProbe = std::function<bool()>;
void SetWebcamProbe(TWebcamProbe probe);
bool HasWebcamDriver();
