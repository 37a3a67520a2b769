#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>

class WebcamElement;

// Reads the webcam directory's answers: the envelope {"status": "ok", "webcams": {"count",
// "webcam": [...]}} and the webcam objects in it. Members of another kind than the directory
// gives count as missing; addresses are taken only with the http or https scheme.
class WebcamTravelAnswer final {
public:
    WebcamTravelAnswer() = delete;

    // A webcam object whose members were read in one pass over it, for a reader that needs its id
    // before it fills a record. It holds only the members a record is filled from.
    class WebcamObject final {
    public:
        enum class Member : quint8;
        static constexpr std::size_t kMemberCount = 24;

        // One member's value as the answer gave it; of another kind than a text, a number or an
        // object, it only counts as present.
        class Field final {
        public:
            Field() = default;
            explicit Field(const QJsonValue &value);
            static Field text(QString text);
            static Field number(double number);
            static Field object();
            static Field other();

            bool isString() const { return m_kind == Kind::String; }
            bool isDouble() const { return m_kind == Kind::Number; }
            bool isObject() const { return m_kind == Kind::Object; }
            const QString &toString() const { return m_text; }
            double toDouble() const { return m_number; }

        private:
            enum class Kind : quint8 { Missing, String, Number, Object, Other };
            Kind m_kind = Kind::Missing;
            double m_number = 0;
            QString m_text;
        };

        // Without members, for a reader that sets them.
        WebcamObject() = default;
        explicit WebcamObject(const QJsonObject &object);
        // As WebcamTravelAnswer::webcamId.
        const std::optional<QString> &webcamId() const { return m_webcamId; }
        // As WebcamTravelAnswer::fillRecord.
        void fillRecord(WebcamElement &record, const QLocale &locale = QLocale()) const;

    private:
        friend class WebcamTravelAnswer;
        void set(Member member, Field value);
        // Undefined members read as missing.
        const Field &value(Member member) const;
        void takeId();

        std::array<Field, kMemberCount> m_fields;
        std::optional<QString> m_webcamId;
    };

    struct Page {
        qint64 count = 0; // what the directory reports for the whole list, never below 0
        qsizetype entries = 0; // the members of its list of webcams, objects or not
        std::vector<WebcamObject> webcams; // the objects among them, in their order
    };

    // Nothing for a body that is no JSON object with content, or whose "status" is not "ok". Read
    // by simdjson; the few bodies that it refuses or that Qt's reader might read otherwise (a byte
    // order mark, a number too small for a double) are read as parseDocument reads them.
    static std::optional<Page> parse(const QByteArray &body);
    // The same through QJsonDocument.
    static std::optional<Page> parseDocument(const QByteArray &body);

    // Fills the record from a webcam object through its tracked setters, then runs updateActive.
    // Country names are given in the language of `locale`.
    static void fillRecord(WebcamElement &record, const QJsonObject &webcam, const QLocale &locale = QLocale());

    // The name of an ISO 3166 country code in the language of `locale`; empty for a code that
    // is not two letters or that the locale data do not know.
    static QString countryName(const QString &code, const QLocale &locale = QLocale());

    // A directory id: decimal digits only.
    static std::optional<QString> webcamId(const QJsonObject &webcam);
    // An http or https address with a host.
    static std::optional<QString> address(const QJsonValue &value);

private:
    static std::optional<Page> parseFast(const QByteArray &body, bool &decided);
    static QString icuCountryName(const QString &code, const QString &localeName);
};
