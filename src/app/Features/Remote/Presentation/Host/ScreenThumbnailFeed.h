#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

namespace zuno {

class DesktopScreenSelectDialogState;
class ScreenThumbnailProvider;

// Connects a screen picker to its window's thumbnail provider and builds the
// image URLs of its tiles. QML type "ScreenThumbnailFeed" of "Zuno.Host":
//   ScreenThumbnailFeed { id: feed; picker: dialog.picker }
//   Image { source: feed.url(modelData.id, modelData.thumbnailRevision) }
// GUI thread only.
class ScreenThumbnailFeed : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *picker READ picker WRITE setPicker NOTIFY pickerChanged)
    Q_PROPERTY(QString key READ key NOTIFY keyChanged)
public:
    explicit ScreenThumbnailFeed(QObject *parent = nullptr);
    ~ScreenThumbnailFeed() override;

    QObject *picker() const;
    void setPicker(QObject *picker);
    QString key() const { return m_key; }

    // The URL of one source's thumbnail; empty while no picker is attached.
    Q_INVOKABLE QString url(const QString &sourceId, int revision = 0) const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void pickerChanged();
    void keyChanged();

private:
    void reattach();

    QPointer<DesktopScreenSelectDialogState> m_picker;
    QPointer<ScreenThumbnailProvider> m_provider;
    QString m_key;
    bool m_complete = false;
};

} // namespace zuno
