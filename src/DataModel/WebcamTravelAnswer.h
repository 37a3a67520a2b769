#pragma once

#include <array>
#include <optional>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>

class WebcamElement;

// Reads the webcam directory's answers: the envelope {"status": "ok", "webcams": {"count",
// "webcam": [...]}} and the webcam objects in it. Members of another kind than the directory
// gives count as missing; addresses are taken only with the http or https scheme.
class WebcamTravelAnswer final {
public:
    WebcamTravelAnswer() = delete;

    struct Page {
        qint64 count = 0; // what the directory reports for the whole list, never below 0
        QJsonArray webcams;
    };

    // Nothing for a body that is no JSON object with content, or whose "status" is not "ok".
    static std::optional<Page> parse(const QByteArray &body);

    // Fills the record from a webcam object through its tracked setters, then runs updateActive.
    // Country names are given in the language of `locale`.
    static void fillRecord(WebcamElement &record, const QJsonObject &webcam, const QLocale &locale = QLocale());

    // A webcam object whose members were found in one pass over it, for a reader that needs its id
    // before it fills a record: looking each member up by name searches the object again each time.
    class WebcamObject final {
    public:
        enum class Member : quint8;
        static constexpr std::size_t kMemberCount = 24;

        // The members of the object read before, in the order of its keys, for a reader of many
        // objects. Those of one answer mostly have the same members, and comparing a key with the
        // one expected at its place costs far less than the QString that naming it takes.
        class MemberOrder final {
        private:
            friend class WebcamObject;
            std::array<Member, kMemberCount> m_members{};
            std::size_t m_size = 0;
        };

        explicit WebcamObject(const QJsonObject &object, MemberOrder *order = nullptr);
        // As WebcamTravelAnswer::webcamId.
        std::optional<QString> webcamId() const;
        // As WebcamTravelAnswer::fillRecord.
        void fillRecord(WebcamElement &record, const QLocale &locale = QLocale()) const;

        // A member read in place: a QJsonValue of it would copy each text once more.
        class Field;

    private:
        void findMembers();
        void findMembers(MemberOrder &order);
        // Undefined for a member the object lacks.
        Field value(Member member) const;

        QJsonObject m_object;
        std::array<qint32, kMemberCount> m_positions; // in the object, -1 when absent
        std::optional<QString> m_webcamId;
    };

    // The name of an ISO 3166 country code in the language of `locale`; empty for a code that
    // is not two letters or that the locale data do not know.
    static QString countryName(const QString &code, const QLocale &locale = QLocale());

    // A directory id: decimal digits only.
    static std::optional<QString> webcamId(const QJsonObject &webcam);
    // An http or https address with a host.
    static std::optional<QString> address(const QJsonValue &value);

private:
    static QString icuCountryName(const QString &code, const QString &localeName);
};
