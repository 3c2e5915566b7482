// The frame of a screen whose content has not been built yet.
export function PendingScreen({ title }: { title: string }) {
  return (
    <section className="pending-screen" data-pending-screen={title}>
      <h1 className="page-title">{title}</h1>
    </section>
  );
}
